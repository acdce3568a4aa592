#include "genome/Presets.h"
#include "tests/common/SameControls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using kav::presetControls;

TEST (Presets, TableShape)
{
    std::set<std::string> names;
    for (int i = 0; i < kav::numPresets; ++i)
        names.insert (kav::presets[(size_t)i].name);
    EXPECT_EQ (names.size(), 96u);
    EXPECT_EQ (kav::presets[95].seed, 18013);

    const struct
    {
        int index, category;
        const char* name;
    } categories[] = {
        {0, 0, "Atmospheres"},
        {5, 0, "Atmospheres"},
        {6, 1, "Glass & Keys"},
        {47, 7, "Alien FX"},
        {48, 8, "Acid"},
        {63, 8, "Acid"},
        {64, 9, "Stabs"},
        {80, 10, "Psytrance Loops"},
        {95, 10, "Psytrance Loops"},
    };
    for (const auto& c : categories)
    {
        EXPECT_EQ (kav::presetCategory (c.index), c.category) << c.index;
        EXPECT_STREQ (kav::presets[(size_t)c.index].category, c.name) << c.index;
    }
}

TEST (Presets, IndexIsClamped)
{
    test::expectSameControls (presetControls (0), presetControls (-5));
    test::expectSameControls (presetControls (95), presetControls (200));
}

TEST (Presets, FirstSoundIsTheDefaultCore)
{
    const auto c = presetControls (0);
    EXPECT_EQ (c.seed, 31);
    EXPECT_EQ (c.genes, kav::makeCore (0, 31));
    EXPECT_FLOAT_EQ (c.matter, 0.55f);
    EXPECT_FLOAT_EQ (c.halo, 0.6f);
}

// An Acid sound fixes some genes and keeps the rest of the feral core.
TEST (Presets, NeuralAcidGenes)
{
    const auto c = presetControls (48);
    const auto feral = kav::makeCore (2, 10009);
    const std::pair<size_t, float> fixed[] = {{0, 0.08f},  {1, 0.9f},    {2, 0.25f},  {3, 0.008f}, {5, 0.1f},
                                              {6, 0.18f},  {7, 0.06f},   {8, 0.4f},   {9, 0.68f},  {11, 0.0f},
                                              {12, 0.14f}, {13, 0.025f}, {14, 0.13f}, {16, 0.03f}, {23, 0.02f}};
    std::set<size_t> fixedGenes;
    for (auto [k, v] : fixed)
    {
        EXPECT_FLOAT_EQ (c.genes[k], v) << "gene " << k;
        fixedGenes.insert (k);
    }
    for (size_t k = 0; k < 24; ++k)
    {
        if (fixedGenes.count (k) == 0)
        {
            EXPECT_EQ (c.genes[k], feral[k]) << "gene " << k;
        }
    }
}

TEST (Presets, EventSpiral)
{
    const auto c = presetControls (95);
    EXPECT_EQ (c.pattern, 24);
    EXPECT_FLOAT_EQ (c.tempo, 144.0f);
    EXPECT_FLOAT_EQ (c.stepGate, 0.63f);
    EXPECT_FLOAT_EQ (c.weird, 0.9f);
    EXPECT_FLOAT_EQ (c.acid, 0.65f);
    EXPECT_EQ (c.chord, 2);
    EXPECT_FLOAT_EQ (c.shatter, 0.3f);
    EXPECT_EQ (c.modRoute, 4);
    EXPECT_EQ (c.bendRange, 12);
    EXPECT_FLOAT_EQ (c.modDepth, 0.65f);
}

TEST (Presets, StabsAndLoops)
{
    const struct
    {
        int index, chord;
        float acid;
        int pattern;
    } cases[] = {
        {64, 1, 0.0f, 0},  {65, 2, 0.0f, 0}, {66, 3, 0.0f, 0}, {71, 2, 0.0f, 0}, {72, 3, 0.18f, 0}, {75, 3, 0.18f, 0},
        {79, 1, 0.18f, 0}, {55, 0, 1.0f, 0}, {56, 0, 1.0f, 1}, {63, 0, 1.0f, 8}, {80, 0, 0.65f, 9}, {83, 2, 0.65f, 12},
    };
    for (const auto& e : cases)
    {
        const auto c = presetControls (e.index);
        EXPECT_EQ (c.chord, e.chord) << e.index;
        EXPECT_FLOAT_EQ (c.acid, e.acid) << e.index;
        EXPECT_EQ (c.pattern, e.pattern) << e.index;
    }
    EXPECT_EQ (presetControls (64).modRoute, 1);
    EXPECT_EQ (presetControls (64).bendRange, 2);
}

TEST (Presets, SlotVariations)
{
    // Slot 3 of "Vocal & Organic" fixes its envelope genes; slot 5 of "Textures" and later shatters harder.
    const auto s21 = presetControls (21);
    EXPECT_EQ (s21.genes[11], 0.0f);
    EXPECT_FLOAT_EQ (s21.genes[12], 0.14f);
    EXPECT_FLOAT_EQ (s21.bloom, 0.04f);
    EXPECT_FLOAT_EQ (presetControls (23).shatter, 0.14f);
    EXPECT_FLOAT_EQ (presetControls (29).shatter, 0.48f);
    EXPECT_FLOAT_EQ (presetControls (1).matter, 0.55f * 0.62f);
    EXPECT_FLOAT_EQ (presetControls (8).space, 0.45f);
}
} // namespace
