/*
 * Tests kav::SoundHistory on its own with synthetic steps. Every value is 0.25 except the first,
 * which serves as a label, so a history reads back as a list of labels. A table of scenarios feeds
 * record calls, each with a change kind and a time in seconds, interleaved with endGesture, and
 * states which steps survive. The other tests walk back, forward and goTo, fill past capacity,
 * check names, ownName and the modified mark, and check when version() moves.
 */
#include "plugin/SoundHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using kav::Change;
using kav::SoundHistory;
using kav::SoundStep;

// Steps differ only in values[0], so two calls with the same label hold equal values and differ at
// most in name and mark.
SoundStep sound (float label, std::string name = "Neural Acid", bool modified = false)
{
    SoundStep s;
    s.values.fill (0.25f);
    s.values[0] = label;
    s.name = std::move (name);
    s.modified = modified;
    return s;
}

// One event of a scenario: a change to the sound labelled `label`, or the end of a gesture (label < 0).
struct Event
{
    float label;
    Change kind;
    double seconds;
};
// No real step uses this label; it marks where a scenario calls endGesture.
constexpr float gestureEnds = -1.0f;

struct Scenario
{
    const char* name;
    std::vector<Event> events;
    // The labels of the steps kept, oldest first; the place is on the last.
    std::vector<float> steps;
};

// Lists each step's label, oldest first.
std::vector<float> labels (const SoundHistory& h)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < h.size(); ++i)
        out.push_back (h.at (i).values[0]);
    return out;
}

TEST (SoundHistory, RecordsEachKindOfChangeAndGathersGesturesAndBursts)
{
    const auto w = Change::whole, g = Change::gesture, b = Change::burst;
    // In the drag, twenty gesture changes fold into one step holding the last value, 20. In the
    // burst, labels 1 to 3 (10.0 to 10.9) form one step; 4 at 11.0 is a second after that burst
    // began, so it starts another step that takes 5 at 11.5; 6 at 12.2 starts a third. In the last
    // case, repeating label 0 and following whole 1 with gesture 1 add nothing.
    const std::vector<Scenario> scenarios{
        {"a whole-sound action is a step", {{0, w, 0}, {1, w, 0}}, {0, 1}},
        {"two whole-sound actions at once stay two steps", {{0, w, 0}, {1, w, 0}, {2, w, 0}}, {0, 1, 2}},
        {"a drag of twenty positions is one step",
         {{0, w, 0},  {1, g, 0},  {2, g, 0},  {3, g, 0},  {4, g, 0},  {5, g, 0},          {6, g, 0},  {7, g, 0},
          {8, g, 0},  {9, g, 0},  {10, g, 0}, {11, g, 0}, {12, g, 0}, {13, g, 0},         {14, g, 0}, {15, g, 0},
          {16, g, 0}, {17, g, 0}, {18, g, 0}, {19, g, 0}, {20, g, 0}, {gestureEnds, g, 0}},
         {0, 20}},
        {"the next gesture is a step of its own",
         {{0, w, 0}, {1, g, 0}, {2, g, 0}, {gestureEnds, g, 0}, {3, g, 0}, {4, g, 0}, {gestureEnds, g, 0}},
         {0, 2, 4}},
        {"a whole-sound action inside a gesture splits it", {{0, w, 0}, {1, g, 0}, {2, w, 0}, {3, g, 0}}, {0, 1, 2, 3}},
        {"an automation burst is one step per second",
         {{0, w, 0}, {1, b, 10.0}, {2, b, 10.3}, {3, b, 10.9}, {4, b, 11.0}, {5, b, 11.5}, {6, b, 12.2}},
         {0, 3, 5, 6}},
        {"a burst ends with a change of another kind",
         {{0, w, 0}, {1, b, 1.0}, {2, g, 1.1}, {3, b, 1.2}},
         {0, 1, 2, 3}},
        {"a clock that went backwards starts a new burst", {{0, w, 0}, {1, b, 5.0}, {2, b, 4.0}}, {0, 1, 2}},
        {"no change, no step", {{0, w, 0}, {0, w, 1}, {0, b, 2}, {1, w, 3}, {1, g, 4}}, {0, 1}},
    };
    for (const auto& s : scenarios)
    {
        SoundHistory h;
        for (const auto& e : s.events)
        {
            if (e.label == gestureEnds)
                h.endGesture();
            else
                h.record (sound (e.label), e.kind, e.seconds);
        }
        EXPECT_EQ (labels (h), s.steps) << s.name;
        // After any recording, the position is on the newest step.
        EXPECT_EQ (h.position(), h.size() - 1) << s.name;
    }
}

TEST (SoundHistory, WalksBackAndForwardAndCutsTheBranchAhead)
{
    SoundHistory h;
    EXPECT_EQ (h.back(), nullptr);
    for (float k = 0; k < 5; ++k)
        h.record (sound (k), Change::whole, 0);

    // Right after recording, the position is at the end, so forward has nothing to return.
    EXPECT_EQ (h.forward(), nullptr);
    EXPECT_EQ (h.back()->values[0], 3.0f);
    EXPECT_EQ (h.back()->values[0], 2.0f);
    EXPECT_EQ (h.forward()->values[0], 3.0f);
    EXPECT_EQ (h.back()->values[0], 2.0f);
    EXPECT_TRUE (h.canGoForward());

    // Returning to a step records nothing; the steps ahead stay.
    h.record (sound (2), Change::whole, 0);
    EXPECT_EQ (labels (h), (std::vector<float>{0, 1, 2, 3, 4}));

    // A change after going back drops the steps ahead.
    h.record (sound (7), Change::gesture, 0);
    EXPECT_EQ (labels (h), (std::vector<float>{0, 1, 2, 7}));
    EXPECT_FALSE (h.canGoForward());

    // A gesture after going back never folds into the step it went back to.
    h.back();
    // Without this rule the gesture would replace step 2 with 8. Instead 8 follows 2 and replaces
    // 7 as the way ahead.
    h.record (sound (8), Change::gesture, 0);
    EXPECT_EQ (labels (h), (std::vector<float>{0, 1, 2, 8}));

    EXPECT_EQ (h.goTo (0)->values[0], 0.0f);
    EXPECT_FALSE (h.canGoBack());
    // An index past the end returns nullptr and leaves the position where goTo(0) put it.
    EXPECT_EQ (h.goTo (4), nullptr);
    EXPECT_EQ (h.position(), 0u);
}

TEST (SoundHistory, KeepsTheNewestStepsWithinItsBound)
{
    SoundHistory h;
    // Recording 44 steps more than capacity drops the 44 oldest, so the oldest kept is label 44.
    const int total = (int)SoundHistory::capacity + 44;
    for (int k = 0; k < total; ++k)
        h.record (sound ((float)k), Change::whole, 0);
    ASSERT_EQ (h.size(), SoundHistory::capacity);
    EXPECT_EQ (h.at (0).values[0], 44.0f);
    EXPECT_EQ (h.current()->values[0], (float)(total - 1));
    // Every step can be walked back to.
    int walked = 0;
    while (h.back() != nullptr)
        ++walked;
    // From the newest step, capacity - 1 backs reach the oldest.
    EXPECT_EQ (walked, (int)SoundHistory::capacity - 1);
    EXPECT_EQ (h.current()->values[0], 44.0f);
}

TEST (SoundHistory, KeepsNamesAndMarks)
{
    SoundHistory h;
    h.record (sound (0, "Neural Acid"), Change::whole, 0);
    h.record (sound (1, "Neural Acid", true), Change::gesture, 0);
    auto own = sound (1, "Night drive");
    own.ownName = true;
    // Saving: the same values under a name of its own and without the mark.
    h.record (own, Change::whole, 0);
    h.record (sound (2, "Captured constellation"), Change::whole, 0);

    ASSERT_EQ (h.size(), 3u);
    EXPECT_EQ (h.at (0).name, "Neural Acid");
    EXPECT_FALSE (h.at (0).modified);
    EXPECT_EQ (h.at (1).name, "Night drive");
    EXPECT_TRUE (h.at (1).ownName);
    EXPECT_FALSE (h.at (1).modified);
    EXPECT_EQ (h.back()->name, "Night drive");
    EXPECT_EQ (h.back()->name, "Neural Acid");

    SoundHistory marked;
    marked.record (sound (0), Change::whole, 0);
    marked.record (sound (1, "Neural Acid", true), Change::gesture, 0);
    EXPECT_TRUE (marked.current()->modified);
    // The step recorded before the marked gesture comes back unmarked.
    EXPECT_FALSE (marked.back()->modified);
}

TEST (SoundHistory, VersionMovesOnlyWithAChange)
{
    // What the trail redraws by: a look that finds nothing new leaves it, anything else moves it.
    SoundHistory h;
    h.record (sound (0), Change::whole, 0);
    h.record (sound (1), Change::whole, 0);
    auto v = h.version();
    // Same values, same name and no mark is nothing new, so the version holds.
    h.record (sound (1), Change::burst, 1);
    EXPECT_EQ (h.version(), v);
    // Only the mark differs, yet the version moves.
    h.record (sound (1, "Neural Acid", true), Change::burst, 1);
    EXPECT_NE (h.version(), v);
    v = h.version();
    h.back();
    EXPECT_NE (h.version(), v);
    v = h.version();
    // This back fails, because the marked change updated step 1 in place and left just two steps;
    // with no move, the version stays.
    h.back();
    EXPECT_EQ (h.version(), v);
}

} // namespace
