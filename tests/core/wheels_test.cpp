#include "plugin/Wheels.h"
#include "genome/Genome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
using kav::applyWheels;
using kav::Controls;
using Field = float Controls::*;

constexpr float twoPi = 6.2831855f;

const std::pair<Field, const char*> floatFields[] = {
    {&Controls::x, "x"},
    {&Controls::y, "y"},
    {&Controls::matter, "matter"},
    {&Controls::alien, "alien"},
    {&Controls::motion, "motion"},
    {&Controls::bloom, "bloom"},
    {&Controls::space, "space"},
    {&Controls::gain, "gain"},
    {&Controls::depth, "depth"},
    {&Controls::resonator, "resonator"},
    {&Controls::shatter, "shatter"},
    {&Controls::halo, "halo"},
    {&Controls::weird, "weird"},
    {&Controls::acid, "acid"},
    {&Controls::stepGate, "stepGate"},
    {&Controls::tempo, "tempo"},
    {&Controls::pitchDepth, "pitchDepth"},
    {&Controls::modDepth, "modDepth"},
    {&Controls::vibrato, "vibrato"},
};

Controls base()
{
    Controls c;
    c.x = 0.6f;
    c.y = 0.4f;
    c.alien = 0.3f;
    c.matter = 0.45f;
    c.weird = 0.1f;
    c.resonator = 0.25f;
    c.shatter = 0.1f;
    c.space = 0.35f;
    c.halo = 0.35f;
    c.vibrato = 0.2f;
    c.seed = 4242;
    return c;
}

// Every field equals `before` except those listed in `changed`, which take the given values.
void expectBent (const Controls& before, const Controls& after, const std::vector<std::pair<Field, float>>& changed,
                 const char* label)
{
    for (const auto& [field, name] : floatFields)
    {
        float expected = before.*field;
        for (const auto& [f, value] : changed)
            if (f == field)
                expected = value;
        EXPECT_NEAR (after.*field, expected, 1e-6f) << label << ": " << name;
    }
    EXPECT_EQ (after.seed, before.seed) << label;
    EXPECT_EQ (after.engine, before.engine) << label;
    EXPECT_EQ (after.pattern, before.pattern) << label;
    EXPECT_EQ (after.chord, before.chord) << label;
    EXPECT_EQ (after.pitchRoute, before.pitchRoute) << label;
    EXPECT_EQ (after.modRoute, before.modRoute) << label;
    EXPECT_EQ (after.bendRange, before.bendRange) << label;
    EXPECT_EQ (after.sync, before.sync) << label;
    EXPECT_EQ (after.genes, before.genes) << label;
}

std::vector<std::pair<Field, float>> flooded (float resonator, float shatter, float space, float halo)
{
    return {{&Controls::resonator, resonator},
            {&Controls::shatter, shatter},
            {&Controls::space, space},
            {&Controls::halo, halo}};
}

TEST (Wheels, DestinationsBendTheirFields)
{
    const struct
    {
        const char* label;
        int pitchRoute, modRoute;
        float pitch, mod, pitchDepth, modDepth;
        std::vector<std::pair<Field, float>> changed;
    } cases[] = {
        {"pitch routed to Pitch", 0, 2, 1.0f, 0.0f, 1.0f, 1.0f, {}},
        {"Galaxy X clamps", 1, 2, 1.0f, 0.0f, 1.0f, 1.0f, {{&Controls::x, 1.0f}}},
        {"Galaxy X half depth", 1, 2, -1.0f, 0.0f, 0.5f, 1.0f, {{&Controls::x, 0.35f}}},
        {"Galaxy Y", 2, 2, 0.4f, 0.0f, 1.0f, 1.0f, {{&Controls::y, 0.6f}}},
        {"pitch Alien clamps", 3, 2, -1.0f, 0.0f, 1.0f, 1.0f, {{&Controls::alien, 0.0f}}},
        {"pitch beyond the wheel", 3, 2, 3.0f, 0.0f, 0.2f, 1.0f, {{&Controls::alien, 0.43f}}},
        {"pitch Tone", 4, 2, 0.5f, 0.0f, 1.0f, 1.0f, {{&Controls::matter, 0.775f}}},
        {"pitch Weirdness", 5, 2, 1.0f, 0.0f, 1.0f, 1.0f, {{&Controls::weird, 0.85f}}},
        {"pitch FX Flood", 6, 2, 0.5f, 0.0f, 1.0f, 1.0f, flooded (0.55f, 0.4f, 0.6f, 0.6f)},
        {"mod Alien", 0, 2, 0.0f, 0.5f, 1.0f, 1.0f, {{&Controls::alien, 0.7f}}},
        {"mod beyond the wheel", 0, 2, 0.0f, 2.0f, 1.0f, 0.25f, {{&Controls::alien, 0.5f}}},
        {"mod Tone clamps", 0, 3, 0.0f, 1.0f, 1.0f, 0.85f, {{&Controls::matter, 1.0f}}},
        {"mod Weirdness", 0, 4, 0.0f, 0.3f, 1.0f, 1.0f, {{&Controls::weird, 0.4f}}},
        {"mod FX Flood", 0, 5, 0.0f, 1.0f, 1.0f, 0.5f, flooded (0.55f, 0.4f, 0.6f, 0.6f)},
        {"mod Vibrato", 0, 6, 0.0f, 0.5f, 1.0f, 1.0f, {{&Controls::vibrato, 0.7f}}},
        {"unknown mod route", 0, 7, 0.0f, 1.0f, 1.0f, 1.0f, {}},
        {"negative mod is rest", 0, 2, 0.0f, -0.5f, 1.0f, 1.0f, {}},
        // Each wheel's step is clamped before the other's is added.
        {"FX Flood on both wheels", 6, 5, -1.0f, 0.5f, 1.0f, 1.0f, flooded (0.3f, 0.3f, 0.25f, 0.25f)},
        {"Alien on both wheels", 3, 2, 0.5f, 0.25f, 1.0f, 1.0f, {{&Controls::alien, 0.3f + 0.325f + 0.2f}}},
    };
    for (const auto& t : cases)
    {
        Controls c = base();
        c.pitchRoute = t.pitchRoute;
        c.modRoute = t.modRoute;
        c.pitchDepth = t.pitchDepth;
        c.modDepth = t.modDepth;
        expectBent (c, applyWheels (c, t.pitch, t.mod), t.changed, t.label);
    }
}

TEST (Wheels, AtRestTouchNothingNotEvenTheStar)
{
    for (const auto& [x, y] : {std::pair{0.5f, 0.5f}, std::pair{0.8f, 0.3f}})
        for (int route = 0; route <= 6; ++route)
        {
            Controls c = base();
            c.x = x;
            c.y = y;
            c.pitchRoute = route;
            c.modRoute = route;
            expectBent (c, applyWheels (c, 0.0f, 0.0f), {}, "both at rest");
            c.modDepth = 0.0f;
            expectBent (c, applyWheels (c, 0.0f, 0.8f), {}, "mod depth 0");
        }
}

Controls star (float x, float y, int modRoute)
{
    Controls c = base();
    c.x = x;
    c.y = y;
    c.modRoute = modRoute;
    c.modDepth = 1.0f;
    return c;
}

TEST (Wheels, GrowthFromTheCentreFollowsTheSeedsDirection)
{
    std::vector<float> angles;
    for (int seed : {1, 31, 4242})
    {
        Controls c = star (0.5f, 0.5f, 0);
        c.seed = seed;
        const Controls bent = applyWheels (c, 0.0f, 0.5f);
        const float theta = kav::hash01 ((std::uint32_t)seed, 31, 4) * twoPi;
        EXPECT_NEAR (bent.x, 0.5f + 0.195f * std::cos (theta), 1e-6f) << seed;
        EXPECT_NEAR (bent.y, 0.5f + 0.195f * std::sin (theta), 1e-6f) << seed;
        angles.push_back (std::atan2 (bent.y - 0.5f, bent.x - 0.5f));
    }
    EXPECT_NE (angles[0], angles[1]);
    EXPECT_NE (angles[1], angles[2]);

    // Within 1 % of the radius the star counts as centred.
    const Controls nearCentre = applyWheels (star (0.5f + 0.39f * 0.005f, 0.5f, 0), 0.0f, 1.0f);
    const float theta = kav::hash01 (4242, 31, 4) * twoPi;
    EXPECT_NEAR (nearCentre.x, 0.5f + 0.39f * std::cos (theta), 1e-6f);
    EXPECT_NEAR (nearCentre.y, 0.5f + 0.39f * std::sin (theta), 1e-6f);
}

TEST (Wheels, GrowthAtFullWheelReachesTheRimAlongTheStarsDirection)
{
    const struct
    {
        float x, y;
    } stars[] = {{0.6f, 0.4f}, {0.2f, 0.7f}, {0.89f, 0.5f}, {0.5f + 0.39f * 0.02f, 0.5f}, {0.95f, 0.95f}};
    for (const auto& s : stars)
    {
        const Controls bent = applyWheels (star (s.x, s.y, 0), 0.0f, 1.0f);
        const float dx = bent.x - 0.5f, dy = bent.y - 0.5f;
        EXPECT_NEAR (std::hypot (dx, dy), 0.39f, 1e-6f) << s.x << "," << s.y;
        EXPECT_NEAR (std::atan2 (dy, dx), std::atan2 (s.y - 0.5f, s.x - 0.5f), 1e-5f) << s.x << "," << s.y;
    }

    // A star outside the disc counts as on the rim and stays there.
    const Controls outside = applyWheels (star (0.95f, 0.95f, 0), 0.0f, 0.5f);
    EXPECT_NEAR (std::hypot (outside.x - 0.5f, outside.y - 0.5f), 0.39f, 1e-6f);

    // Growth from part-way out covers that share of the rest of the way.
    const Controls half = applyWheels (star (0.6f, 0.4f, 0), 0.0f, 0.5f);
    const float r = std::hypot (0.1f, 0.1f) / 0.39f;
    EXPECT_NEAR (std::hypot (half.x - 0.5f, half.y - 0.5f), 0.39f * (r + (1.0f - r) * 0.5f), 1e-6f);
}

TEST (Wheels, ModWorksOnTheRecordThePitchWheelBent)
{
    Controls c = star (0.5f, 0.5f, 0);
    c.pitchRoute = 2;
    const Controls bent = applyWheels (c, -0.2f, 1.0f); // star to (0.5, 0.4), then out to the rim
    EXPECT_NEAR (bent.x, 0.5f, 1e-6f);
    EXPECT_NEAR (bent.y, 0.11f, 1e-6f);
}

TEST (Wheels, OrbitTurnsTheStarAroundTheCentre)
{
    const struct
    {
        float x, y, mod, expectedX, expectedY;
    } cases[] = {
        {0.6f, 0.4f, 1.0f, 0.6f, 0.4f}, // a full turn comes back
        {0.2f, 0.7f, 1.0f, 0.2f, 0.7f},
        {0.5f, 0.89f, 1.0f, 0.5f, 0.89f},
        {0.7f, 0.5f, 0.25f, 0.5f, 0.7f}, // a quarter turn, counter-clockwise in x/y
        {0.7f, 0.5f, 0.5f, 0.3f, 0.5f},
        {0.5f, 0.5f, 1.0f, 0.5f + 0.39f * 0.15f, 0.5f}, // the centre goes out to 0.15 along direction 0
        {0.5f, 0.5f, 0.5f, 0.5f - 0.39f * 0.15f, 0.5f},
        {0.51f, 0.5f, 0.25f, 0.5f, 0.5f + 0.39f * 0.15f},
        {0.95f, 0.5f, 1.0f, 0.89f, 0.5f}, // outside the disc: brought to the rim
    };
    for (const auto& t : cases)
    {
        const Controls bent = applyWheels (star (t.x, t.y, 1), 0.0f, t.mod);
        EXPECT_NEAR (bent.x, t.expectedX, 1e-5f) << t.x << "," << t.y << " by " << t.mod;
        EXPECT_NEAR (bent.y, t.expectedY, 1e-5f) << t.x << "," << t.y << " by " << t.mod;
    }
}
} // namespace
