#include "engine/PatternClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kav::Controls;
using kav::PatternClock;
using kav::PatternStep;

struct Row
{
    const char* name;
    int stepsPerBeat;
    const char* steps; // "-" is a rest
    std::vector<int> accents, slides;
};

// The pattern table as the instrument documents it.
const Row table[24] = {
    {"Chrome 303", 4, "0 0 12 0 3 0 7 0 10 0 12 0 7 3 0 0", {0, 4, 8, 12}, {2, 10, 14}},
    {"Goa Slide", 4, "0 - 0 12 0 0 10 7 3 - 0 0 12 7 10 0", {0, 6, 8, 14}, {3, 7, 12, 13}},
    {"Octave Razor", 4, "0 12 0 12 0 12 7 12 0 12 0 12 10 7 12 0", {0, 2, 4, 6, 8, 10, 12, 14}, {7, 13, 15}},
    {"Spiral Acid", 4, "0 3 7 12 10 7 3 0 0 7 10 12 15 12 7 3", {0, 3, 7, 11, 15}, {2, 6, 10, 13}},
    {"Rubber Neuron", 4, "0 0 - 0 7 0 0 12 0 - 3 0 10 0 7 0", {0, 4, 8, 10, 14}, {7, 15}},
    {"Venom Steps", 4, "0 1 0 12 0 7 6 0 0 10 0 3 12 10 7 0", {0, 3, 6, 9, 14}, {3, 6, 11}},
    {"Liquid Triplets", 6, "0 0 12 0 7 0 3 0 10 0 12 7 0 3 0 0", {0, 3, 6, 9, 12, 15}, {7, 10, 13}},
    {"Mind Coil", 4, "0 - 12 0 19 0 7 0 - 3 10 0 12 7 3 0", {0, 5, 10, 15}, {3, 5, 11, 13}},
    {"Rolling Entity", 4, "0 0 0 12 0 7 0 0 3 0 10 0 0 12 7 0", {0, 4, 8, 12}, {}},
    {"Forest Ticks", 4, "0 - 0 7 0 3 - 0 12 0 7 0 - 10 0 3", {0, 6, 10, 15}, {10}},
    {"Quantum Gallop", 4, "0 0 12 0 - 0 7 0 3 0 - 10 0 12 7 0", {0, 3, 5, 8, 11, 13}, {5, 12}},
    {"Psy Circuit", 4, "0 7 0 12 0 3 10 0 12 0 7 0 3 10 0 19", {0, 6, 8, 14}, {3, 7}},
    {"Triplet Prism", 6, "0 0 7 12 0 3 0 10 0 7 12 0 3 0 19 0", {0, 3, 6, 9, 12, 15}, {8, 14}},
    {"Insect Language", 4, "0 12 - 7 3 0 15 - 10 0 12 3 0 19 7 0", {0, 3, 6, 11, 14}, {9}},
    {"Fractal Engine", 4, "0 3 0 7 0 10 12 0 7 0 15 12 3 0 19 10", {0, 4, 7, 10, 13}, {5, 11, 15}},
    {"Darkprog Pulse", 4, "0 - 0 0 7 - 0 0 3 - 0 10 0 0 7 0", {0, 4, 8, 12}, {}},
    {"Alien Morse", 4, "0 - 12 - 0 7 0 - 3 0 - 10 12 - 7 0", {0, 2, 10, 14}, {6}},
    {"Hyperdimensional", 4, "0 7 12 19 0 3 10 15 0 12 7 24 19 10 3 0", {0, 3, 7, 11, 15}, {9, 13, 15}},
    {"Synaptic Cascade", 4, "0 12 7 3 0 15 10 7 0 19 12 10 7 3 12 0", {0, 3, 6, 9, 14}, {6, 8, 13}},
    {"Warp Drive", 4, "0 0 7 0 12 0 19 0 3 0 10 0 24 19 12 7", {0, 2, 4, 6, 8, 10, 12, 14}, {7, 12}},
    {"Bioluminescent", 4, "0 3 7 10 0 7 12 15 0 10 12 19 7 3 10 0", {0, 5, 10, 15}, {2, 6, 10}},
    {"Broken Euclid", 4, "0 - 7 0 - 12 0 3 - 10 0 - 19 7 0 12", {0, 2, 5, 9, 12}, {13}},
    {"Clockwork Shaman", 6, "0 0 12 7 0 3 0 10 0 7 19 0 12 3 10 0", {0, 3, 6, 9, 12, 15}, {7, 10}},
    {"Event Spiral", 4, "0 19 0 12 3 0 24 7 0 10 15 0 19 12 7 0", {0, 3, 6, 10, 13, 15}, {1, 6, 9, 14}},
};

std::vector<std::string> words (const char* text)
{
    std::istringstream in (text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back (w);
    return out;
}

bool contains (const std::vector<int>& list, int s) { return std::find (list.begin(), list.end(), s) != list.end(); }

Controls playing (int pattern, float tempo = 120.0f, float stepGate = 0.58f)
{
    Controls c;
    c.pattern = pattern;
    c.tempo = tempo;
    c.stepGate = stepGate;
    return c;
}

TEST (Patterns, TableMatchesTheDocumentedPatterns)
{
    for (int p = 0; p < 24; ++p)
    {
        const Row& row = table[p];
        const kav::Pattern& actual = kav::patterns[(size_t)p];
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (actual.name, row.name);
        EXPECT_EQ (actual.stepsPerBeat, row.stepsPerBeat);
        const auto steps = words (row.steps);
        ASSERT_EQ (steps.size(), 16u);
        for (int s = 0; s < 16; ++s)
        {
            const int expected = steps[(size_t)s] == "-" ? -99 : std::stoi (steps[(size_t)s]);
            EXPECT_EQ (actual.steps[(size_t)s], expected) << "step " << s;
            EXPECT_EQ ((actual.accentMask >> s) & 1, contains (row.accents, s) ? 1 : 0) << "accent " << s;
            EXPECT_EQ ((actual.slideMask >> s) & 1, contains (row.slides, s) ? 1 : 0) << "slide " << s;
        }
    }
}

// Every pattern, played free at 120 BPM: its steps, rests, accents and slides as the clock reports them.
TEST (PatternClock, PlaysEveryPatternAsDocumented)
{
    for (int p = 0; p < 24; ++p)
    {
        const Row& row = table[p];
        SCOPED_TRACE (row.name);
        const auto steps = words (row.steps);
        const int stepLength = row.stepsPerBeat == 6 ? 4000 : 6000; // triplets run 1.5 times as fast
        PatternClock clock;
        const Controls c = playing (p + 1);
        for (int s = 0; s < 16; ++s)
        {
            const bool rest = steps[(size_t)s] == "-";
            const bool slide = contains (row.slides, s);
            int open = 0;
            for (int i = 0; i < stepLength; ++i)
            {
                const PatternStep step = clock.tick (c);
                ASSERT_EQ (step.index, s) << i;
                ASSERT_TRUE (step.active);
                ASSERT_EQ (step.trigger, i == 0) << "step " << s << " tick " << i;
                ASSERT_EQ (step.slide, slide) << "step " << s;
                ASSERT_EQ (step.semitones, rest ? 0 : std::stoi (steps[(size_t)s])) << "step " << s;
                ASSERT_EQ (step.accent, contains (row.accents, s) ? 1.0f : 0.67f) << "step " << s;
                open += step.gate ? 1 : 0;
            }
            // Open for 0.635 of a normal step (stepGate 0.58), 0.985 of a slide, never on a rest.
            const int expectedOpen = rest ? 0 : (slide ? stepLength * 985 / 1000 : stepLength * 635 / 1000);
            EXPECT_EQ (open, expectedOpen) << "step " << s;
        }
        EXPECT_EQ (clock.tick (c).index, 0); // the cycle repeats
    }
}

TEST (PatternClock, GateFollowsStepGate)
{
    const struct
    {
        float stepGate;
        int open; // of 6000 samples
    } cases[] = {{0.0f, 1200}, {0.58f, 3810}, {1.0f, 5700}};
    for (const auto& t : cases)
    {
        PatternClock clock;
        int open = 0;
        for (int i = 0; i < 6000; ++i)
            open += clock.tick (playing (1, 120.0f, t.stepGate)).gate ? 1 : 0;
        EXPECT_EQ (open, t.open) << t.stepGate;
    }
}

int firstStepLength (PatternClock& clock, const Controls& c)
{
    clock.tick (c);
    for (int n = 1; n < 1000000; ++n)
        if (clock.tick (c).trigger)
            return n;
    return -1;
}

TEST (PatternClock, TempoIsClampedTo30To300)
{
    const struct
    {
        float tempo;
        int samples;
    } cases[] = {{-5.0f, 24000}, {10.0f, 24000}, {30.0f, 24000}, {145.0f, 4966}, {300.0f, 2400}, {1000.0f, 2400}};
    for (const auto& t : cases)
    {
        PatternClock clock;
        EXPECT_EQ (firstStepLength (clock, playing (1, t.tempo)), t.samples) << t.tempo;
    }
}

TEST (PatternClock, HostTempoReplacesTheTempoControl)
{
    PatternClock clock;
    clock.hostTempo = true;
    clock.hostBpm = 60.0;
    EXPECT_EQ (firstStepLength (clock, playing (1, 200.0f)), 12000);
}

TEST (PatternClock, RestTriggersButNeverGates)
{
    PatternClock clock;
    const Controls c = playing (2); // step 1 of "Goa Slide" is a rest
    for (int i = 0; i < 6000; ++i)
        clock.tick (c);
    for (int i = 0; i < 6000; ++i)
    {
        const PatternStep step = clock.tick (c);
        ASSERT_EQ (step.index, 1);
        ASSERT_EQ (step.trigger, i == 0) << i;
        ASSERT_FALSE (step.gate) << i;
        ASSERT_EQ (step.semitones, 0);
    }
}

TEST (PatternClock, ChoosingAPatternWhileFreeRestartsAtStepZero)
{
    PatternClock clock;
    for (int i = 0; i < 6000 * 5 + 100; ++i)
        clock.tick (playing (1));
    EXPECT_FALSE (clock.tick (playing (1)).trigger); // the same pattern again changes nothing

    const PatternStep changed = clock.tick (playing (3));
    EXPECT_EQ (changed.index, 0);
    EXPECT_TRUE (changed.trigger);
    EXPECT_FALSE (clock.tick (playing (3)).trigger);
}

TEST (PatternClock, HostLockedFollowsTheHostPosition)
{
    const struct
    {
        double ppq;
        int index;
    } cases[] = {{2.5, 10}, {4.0, 0}, {3.99, 15}, {0.0, 0}, {17.3, 5}};
    for (const auto& t : cases)
    {
        PatternClock clock;
        clock.hostLocked = clock.hostTempo = true;
        clock.hostBpm = 120.0;
        clock.hostPpq = t.ppq;
        const PatternStep step = clock.tick (playing (1));
        EXPECT_EQ (step.index, t.index) << t.ppq;
        EXPECT_TRUE (step.trigger);
    }
}

TEST (PatternClock, PlaysThroughAHostPreRoll)
{
    // A host that starts before its bar one reports negative positions: the steps count on through them in
    // the same 16-step cycle, and the first bar starts at step 0.
    for (int p = 0; p < 24; ++p)
    {
        const Row& row = table[p];
        SCOPED_TRACE (row.name);
        const auto steps = words (row.steps);
        const int spb = row.stepsPerBeat;
        const int stepLength = spb == 6 ? 4000 : 6000;
        for (double start : {-1.0, -4.0, -1000.5})
        {
            SCOPED_TRACE (start);
            PatternClock clock;
            clock.hostLocked = clock.hostTempo = true;
            clock.hostBpm = 120.0;
            clock.hostPpq = start;
            const Controls c = playing (p + 1);
            const auto first = (std::int64_t)std::floor (start * spb);
            for (std::int64_t k = 0; k < 2 * spb + 2; ++k)
            {
                const auto s = (size_t)(((first + k) % 16 + 16) % 16);
                for (int i = 0; i < stepLength; ++i)
                {
                    const PatternStep step = clock.tick (c);
                    if (i > 0 && i < stepLength - 1)
                        continue;
                    ASSERT_EQ (step.index, (int)s) << "step " << first + k;
                    ASSERT_EQ (step.trigger, i == 0) << "step " << first + k;
                    ASSERT_EQ (step.semitones, steps[s] == "-" ? 0 : std::stoi (steps[s])) << "step " << first + k;
                    ASSERT_EQ (step.accent, contains (row.accents, (int)s) ? 1.0f : 0.67f) << "step " << first + k;
                    ASSERT_EQ (step.slide, contains (row.slides, (int)s)) << "step " << first + k;
                }
            }
        }
    }
}

TEST (PatternClock, NewPatternWhileHostLockedKeepsThePosition)
{
    PatternClock clock;
    clock.hostLocked = clock.hostTempo = true;
    clock.hostBpm = 120.0;
    clock.hostPpq = 3.0;
    for (int i = 0; i < 6000 + 10; ++i)
        clock.tick (playing (1));
    const PatternStep changed = clock.tick (playing (4));
    EXPECT_EQ (changed.index, 13);
    EXPECT_TRUE (changed.trigger);

    // A triplet pattern counts the same host position in its own steps: 3.25 beats x 6 = step 19.5.
    const PatternStep triplet = clock.tick (playing (7));
    EXPECT_EQ (triplet.index, 3);
    EXPECT_TRUE (triplet.trigger);
}

TEST (PatternClock, OutOfRangeValuesAreOff)
{
    for (int value : {0, -1, 25, 100})
    {
        PatternClock clock;
        clock.tick (playing (1));
        const PatternStep step = clock.tick (playing (value));
        EXPECT_EQ (step.index, -1) << value;
        EXPECT_FALSE (step.active) << value;
        EXPECT_TRUE (step.gate) << value;
        EXPECT_FALSE (step.trigger) << value;
        EXPECT_EQ (step.accent, 1.0f) << value;
        EXPECT_EQ (clock.lastPattern, 0) << value;
        EXPECT_EQ (clock.sampleIndex, 2u) << value;
        // Choosing a pattern again starts it with a trigger.
        EXPECT_TRUE (clock.tick (playing (1)).trigger) << value;
    }
}
} // namespace
