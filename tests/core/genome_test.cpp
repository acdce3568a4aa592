#include "genome/Genome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kav::Controls;
using kav::Genome;

void expectGenome (const Genome& actual, const std::array<float, 24>& expected, float tolerance)
{
    for (size_t k = 0; k < 24; ++k)
        EXPECT_NEAR (actual[k], expected[k], tolerance) << "gene " << k;
}

TEST (Hash, ReferenceValues)
{
    EXPECT_NEAR (kav::hash01 (31, 0, 0), 0.856168f, 1e-6f);
    EXPECT_NEAR (kav::hash01 (1, 0, 0), 0.553282f, 1e-6f);
}

// Worked out from the hash's definition, apart from this code: both ends of the range occur
// exactly, stream and index do not commute, and seeds wrap modulo 2^32.
TEST (Hash, EndsStreamsAndWrappingSeeds)
{
    const struct
    {
        std::uint32_t seed, stream, index;
        float expected;
    } cases[] = {
        {2706619u, 0, 0, 0.0f},
        {41894155u, 0, 0, 1.0f},
        {1, 2, 3, 0.898697615f},
        {1, 3, 2, 0.294173747f},
        {65535, 47, 23, 0.0966249183f},
        {0xFFFFFFFFu, 0, 0, 0.0578617491f},
        {0x80000000u, 5, 11, 0.357883781f},
    };
    for (const auto& c : cases)
        EXPECT_EQ (kav::hash01 (c.seed, c.stream, c.index), c.expected)
            << c.seed << ", " << c.stream << ", " << c.index;
}

TEST (Core, DefaultCoreMatchesReference)
{
    const std::array<float, 24> expected{0.914110f, 0.175905f, 0.002335f, 0.000432f, 0.209338f, 0.133617f,
                                         0.000000f, 0.055597f, 0.669956f, 0.126170f, 0.112330f, 0.537284f,
                                         0.607938f, 0.843308f, 0.626723f, 0.596658f, 0.229557f, 0.065025f,
                                         0.199293f, 0.000000f, 0.000000f, 0.846974f, 0.551806f, 0.147697f};
    const auto core = kav::makeCore (0, 31);
    expectGenome (core, expected, 1e-6f);
    // The jitter pushed these below zero; the clamp must hold them at exactly zero.
    EXPECT_EQ (core[6], 0.0f);
    EXPECT_EQ (core[19], 0.0f);
    EXPECT_EQ (core[20], 0.0f);
    EXPECT_EQ (Controls().genes, core);
}

TEST (Core, ProfileAndSpeciesIndicesAreClamped)
{
    EXPECT_EQ (kav::makeCore (-3, 99), kav::makeCore (0, 99));
    EXPECT_EQ (kav::makeCore (12, 99), kav::makeCore (7, 99));
    EXPECT_STREQ (kav::species (0), "AURORA");
    EXPECT_STREQ (kav::species (7), "CHIMERA");
    EXPECT_STREQ (kav::species (-1), "AURORA");
    EXPECT_STREQ (kav::species (8), "CHIMERA");
}

struct ReferenceCase
{
    int seed;
    float depth, weird, x, y;
    std::array<float, 24> expected;
};

TEST (Genome, ReferenceVectors)
{
    const ReferenceCase cases[] = {
        {1, 1.0f, 0.0f, 0.8f, 0.6f, {0.3006f, 0.7222f, 0.3530f, 0.0193f, 0.2143f, 0.2446f, 0.3469f, 0.0454f,
                                     0.5538f, 0.6083f, 0.2433f, 0.2323f, 0.3783f, 0.7486f, 0.3389f, 0.2747f,
                                     0.2858f, 0.0639f, 0.3925f, 0.1476f, 0.0104f, 0.4811f, 0.4089f, 0.0944f}},
        {1, 1.0f, 1.0f, 0.8f, 0.6f, {0.4118f, 1.0000f, 0.2653f, 0.0000f, 0.5293f, 1.0000f, 0.2599f, 0.3010f,
                                     0.4162f, 0.2621f, 0.0000f, 0.2323f, 0.3783f, 0.7486f, 0.3389f, 0.6420f,
                                     0.4760f, 0.1869f, 0.2253f, 0.0178f, 0.0000f, 0.7752f, 0.6638f, 0.7296f}},
        {7, 0.8f, 0.5f, 0.62f, 0.3f, {0.7765f, 0.0034f, 0.0000f, 0.0000f, 0.5085f, 0.3081f, 0.1188f, 0.2974f,
                                      0.9607f, 0.1642f, 0.3206f, 0.3212f, 0.6568f, 0.5357f, 0.6348f, 0.5269f,
                                      0.3854f, 0.1479f, 0.3186f, 0.0975f, 0.0000f, 0.8425f, 0.5530f, 0.1400f}},
    };
    for (const auto& rc : cases)
    {
        Controls c;
        c.seed = rc.seed;
        c.depth = rc.depth;
        c.weird = rc.weird;
        c.x = rc.x;
        c.y = rc.y;
        SCOPED_TRACE (::testing::Message() << "seed " << rc.seed << " weird " << rc.weird);
        expectGenome (kav::genome (c), rc.expected, 1.5e-4f);
    }
}

TEST (Genome, CentreAndZeroDepthGiveTheCoreGenes)
{
    Controls c;
    c.genes = kav::makeCore (4, 1234);
    c.weird = 1.0f;
    c.seed = 999;
    EXPECT_EQ (kav::genome (c), c.genes);

    c.depth = 0.0f;
    for (float x : {0.0f, 0.2f, 0.9f, 1.0f})
        for (float y : {0.0f, 0.45f, 1.0f})
        {
            c.x = x;
            c.y = y;
            EXPECT_EQ (kav::genome (c), c.genes) << x << ", " << y;
        }
}

TEST (Genome, SectorRayUsesSinglePrecision)
{
    // 1.5707964f * 1.2732395f rounds to exactly 2 in float: pure species 2, weirdness stream 49.
    Controls c;
    c.x = 0.9f;
    c.y = 0.5f;
    c.seed = 5;
    auto species2 = kav::makeCore (2, c.seed);
    for (std::uint32_t k = 0; k < 24; ++k)
        species2[k] = std::clamp (species2[k] + (kav::hash01 (5, 21, k) - 0.5f) * 0.4f, 0.0f, 1.0f);
    expectGenome (kav::genome (c), species2, 1e-6f);

    // Weirdness draws from stream 47 + 2 there: genes 11..14 stay on the blend.
    c.weird = 1.0f;
    const auto weird = kav::genome (c);
    for (size_t k = 11; k <= 14; ++k)
        EXPECT_NEAR (weird[k], species2[k], 1e-6f);
    const float d0 = std::sin (1.0f * 7.1f + (1.71f + 2.0f * 2.3f));
    const float expected0 =
        std::clamp (species2[0] + ((kav::hash01 (5, 49, 0) - 0.5f) * 1.2f + d0 * 0.22f), 0.0f, 1.0f);
    EXPECT_NEAR (weird[0], expected0, 1e-5f);
}

// A star at angle `a` (0 on the ray toward y = 0, growing with atan2) and distance r from the centre.
Controls starAt (double a, double r, int seed)
{
    Controls c;
    c.seed = seed;
    c.x = (float)(0.5 + r * std::cos (a - 1.5707963267948966));
    c.y = (float)(0.5 + r * std::sin (a - 1.5707963267948966));
    return c;
}

TEST (Genome, ContinuousAcrossEverySectorSeam)
{
    // Without weirdness the blend slides into the next species and arrives there exactly on its ray, so the
    // genome just short of a seam and just past it differs only by the small step of the star.
    constexpr double eighth = 0.7853981633974483;
    for (int seed : {1, 31, 4242, 65535})
        for (int seam = 0; seam < 8; ++seam)
        {
            SCOPED_TRACE (::testing::Message() << "seed " << seed << ", the seam into sector " << seam);
            const double a = seam * eighth + (seam == 0 ? 2.0 * 3.141592653589793 : 0.0);
            const auto before = kav::genome (starAt (a - 1e-3, 0.3, seed));
            const auto after = kav::genome (starAt (a + 1e-3, 0.3, seed));
            expectGenome (before, after, 2e-3f);
        }
}

TEST (Genome, WeirdnessIsLimitedAndOnlyPositiveActs)
{
    Controls c;
    c.x = 0.8f;
    c.y = 0.2f;
    const auto plain = kav::genome (c);
    c.weird = -0.5f;
    EXPECT_EQ (kav::genome (c), plain);
    c.weird = 1.0f;
    const auto full = kav::genome (c);
    c.weird = 7.0f;
    EXPECT_EQ (kav::genome (c), full);
    for (size_t k = 11; k <= 14; ++k)
        EXPECT_EQ (full[k], plain[k]);
}

TEST (Genome, SaturatesBeyondTheRim)
{
    Controls c;
    c.seed = 42;
    c.x = 0.5f;
    c.y = 0.5f - 0.39f;
    const auto rim = kav::genome (c);
    c.y = 0.0f;
    expectGenome (kav::genome (c), rim, 1e-6f);
}
} // namespace
