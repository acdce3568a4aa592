#include "Trail.h"

#include <algorithm>
#include <string_view>

namespace
{
std::size_t row (std::string_view id) { return (std::size_t)kav::parameterIndex (id); }

// Capture and NEW STARS change the seed or the core genes; a factory sound or a load changes both.
bool sameNeighbourhood (const kav::SoundStep& a, const kav::SoundStep& b)
{
    if (a.values[row ("seed")] != b.values[row ("seed")] || a.values[row ("engine")] != b.values[row ("engine")])
        return false;
    for (int k = 0; k < kav::numGenes; ++k)
    {
        const auto g = row ("g" + std::to_string (k));
        if (a.values[g] != b.values[g])
            return false;
    }
    return true;
}
} // namespace

std::vector<TrailDot> trailOf (const kav::SoundHistory& history, std::size_t maxDots)
{
    std::vector<TrailDot> dots;
    const auto* current = history.current();
    if (current == nullptr)
        return dots;
    const auto x = row ("x"), y = row ("y");
    const juce::Point<float> here{current->values[x], current->values[y]};

    // Newest first while gathering.
    for (std::size_t i = history.position(); i-- > 0 && dots.size() < maxDots;)
    {
        const auto& step = history.at (i);
        if (!sameNeighbourhood (step, *current))
            break;
        const juce::Point<float> star{step.values[x], step.values[y]};
        const bool seen = star == here ||
                          std::any_of (dots.begin(), dots.end(), [star] (const TrailDot& d) { return d.star == star; });
        if (!seen)
            dots.push_back ({star, i, 0.0f});
    }
    std::reverse (dots.begin(), dots.end());
    for (std::size_t i = 0; i < dots.size(); ++i)
        dots[i].age = dots.size() > 1 ? 1.0f - (float)i / (float)(dots.size() - 1) : 0.0f;
    return dots;
}
