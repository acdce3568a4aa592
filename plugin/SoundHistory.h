#pragma once

#include "Parameters.h"

#include <array>
#include <cstddef>
#include <deque>
#include <string>

namespace kav
{
// One sound on the way: every parameter's value, the name it showed and whether it showed the edited mark.
struct SoundStep
{
    std::array<float, numParameters> values{};
    std::string name;
    // The name is the player's own (a sound file's), not one the values imply.
    bool ownName = false;
    bool modified = false;
};

// What made a change, which decides how it joins the history.
enum class Change
{
    // A whole-sound action: always a step of its own.
    whole,
    // A press-to-release gesture (a galaxy drag, a knob turn): one step until the gesture ends.
    gesture,
    // Changes from outside the window (automation, learned controllers): one step per second of them.
    burst
};

// The sounds the player passed, oldest first, with a place in them that going back and forward moves. A change
// after going back cuts the steps ahead. Bounded: the oldest steps drop out.
class SoundHistory
{
public:
    static constexpr std::size_t capacity = 256;
    static constexpr double burstSeconds = 1.0;

    // The sound as it stands after a change of `kind` at `seconds` (any steady clock). A sound equal in its
    // values to the current step only updates that step's name and mark.
    void record (const SoundStep& now, Change kind, double seconds);
    // The gesture under way has ended: its next change starts a new step.
    void endGesture() { gestureOpen = false; }

    bool canGoBack() const { return place > 0; }
    bool canGoForward() const { return place + 1 < steps.size(); }
    // The step to return to, or nullptr at either end; the place moves there.
    const SoundStep* back();
    const SoundStep* forward();
    // Moves the place to step `index` (0 is the oldest); nullptr when there is no such step.
    const SoundStep* goTo (std::size_t index);

    std::size_t size() const { return steps.size(); }
    // The current step's index; meaningless while empty.
    std::size_t position() const { return place; }
    const SoundStep& at (std::size_t index) const { return steps[index].step; }
    const SoundStep* current() const { return steps.empty() ? nullptr : &steps[place].step; }
    // Counts every change of the steps or of the place, so that a view redraws only when it moved.
    unsigned version() const { return changes; }

private:
    struct Entry
    {
        SoundStep step;
        Change kind;
        // When the burst this step gathers began.
        double since;
    };
    std::deque<Entry> steps;
    std::size_t place = 0;
    bool gestureOpen = false;
    // Whether the current step may still take in the change in progress.
    bool joinable = false;
    unsigned changes = 0;
};
} // namespace kav
