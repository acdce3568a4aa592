#include "SoundHistory.h"

namespace kav
{
void SoundHistory::record (const SoundStep& now, Change kind, double seconds)
{
    if (!steps.empty() && steps[place].step.values == now.values)
    {
        // Saving names the sound and clears its mark: the step shows what the sound shows now.
        auto& step = steps[place].step;
        if (step.name != now.name || step.ownName != now.ownName || step.modified != now.modified)
        {
            step.name = now.name;
            step.ownName = now.ownName;
            step.modified = now.modified;
            ++changes;
        }
        return;
    }

    ++changes;
    bool joins = false;
    if (!steps.empty() && place + 1 == steps.size() && joinable && steps[place].kind == kind)
    {
        const double since = steps[place].since;
        joins = (kind == Change::gesture && gestureOpen) ||
                (kind == Change::burst && seconds >= since && seconds - since < burstSeconds);
    }
    if (joins)
    {
        steps[place].step = now;
    }
    else
    {
        if (!steps.empty())
            steps.erase (steps.begin() + (std::ptrdiff_t)place + 1, steps.end());
        steps.push_back ({now, kind, seconds});
        if (steps.size() > capacity)
            steps.pop_front();
        place = steps.size() - 1;
    }
    joinable = kind != Change::whole;
    gestureOpen = kind == Change::gesture;
}

const SoundStep* SoundHistory::back() { return canGoBack() ? goTo (place - 1) : nullptr; }

const SoundStep* SoundHistory::forward() { return canGoForward() ? goTo (place + 1) : nullptr; }

const SoundStep* SoundHistory::goTo (std::size_t index)
{
    if (index >= steps.size())
        return nullptr;
    place = index;
    // A change after this starts a step of its own.
    joinable = false;
    ++changes;
    return &steps[place].step;
}
} // namespace kav
