#include "engine/Engine.h"
#include "engine/legacy/LegacyEngine.h"
#include "genome/Genome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using kavlegacy::Controls;
using kavlegacy::Engine;

constexpr double rate = 8000.0;

Controls sound (float bloom = 0.45f, float space = 0.35f, float gain = 0.65f)
{
    Controls c;
    c.bloom = bloom;
    c.space = space;
    c.gain = gain;
    c.seed = 7;
    return c;
}

// A prepared engine already settled on `c`, as after the owner's snap to a sound.
Engine settled (const Controls& c)
{
    Engine e;
    e.prepare (rate);
    e.controls = c;
    e.liveGenome = kavlegacy::genome (c);
    return e;
}

TEST (LegacyEngine, PrepareSizesTheDelayLines)
{
    Engine e;
    e.prepare (48000.0);
    EXPECT_EQ (e.delayLeft.size(), 35041u);
    EXPECT_EQ (e.delayRight.size(), 35041u);
    e.prepare (1000.0); // clamped to 8000 Hz
    EXPECT_EQ (e.sampleRate, 8000.0);
    EXPECT_EQ (e.delayLeft.size(), 5841u);
}

TEST (LegacyEngine, HeldOrSustainedNoteRisesTowardOneAndStays)
{
    const Controls c = sound (0.3f);
    Engine e = settled (c);
    e.noteOn (60, 0.8f, 1);
    e.noteOn (64, 0.8f, 3);
    e.voices[1].held = false;
    e.sustain[2] = true;

    float previous[2] = {0.0f, 0.0f};
    for (int i = 0; i < 10 * (int)rate; ++i)
    {
        e.tick (c);
        for (int v = 0; v < 2; ++v)
        {
            ASSERT_GE (e.voices[(size_t)v].level, previous[v]) << i;
            ASSERT_LE (e.voices[(size_t)v].level, 1.0f) << i;
            previous[v] = e.voices[(size_t)v].level;
        }
    }
    EXPECT_GT (previous[0], 0.9999f);
    EXPECT_GT (previous[1], 0.9999f);
    EXPECT_EQ (e.active(), 2);
}

TEST (LegacyEngine, AttackAndReleaseTimeConstants)
{
    const struct
    {
        float bloom;
        double attackSeconds, releaseSeconds;
    } cases[] = {{0.0f, 0.003, 0.035}, {1.0f, 1.603, 2.835}};
    for (const auto& t : cases)
    {
        const Controls c = sound (t.bloom);
        Engine e = settled (c);
        e.noteOn (57, 1.0f, 1);
        for (long i = std::lround (t.attackSeconds * rate); i > 0; --i)
            e.tick (c);
        EXPECT_NEAR (e.voices[0].level, 1.0 - std::exp (-1.0), 1e-3) << t.bloom;

        const float start = e.voices[0].level;
        e.voices[0].held = false;
        for (long i = std::lround (t.releaseSeconds * rate); i > 0; --i)
            e.tick (c);
        EXPECT_NEAR (e.voices[0].level / start, std::exp (-1.0), 1e-3) << t.bloom;

        // The voice is freed on the tick its level would fall below 3e-5.
        float last = e.voices[0].level;
        while (e.voices[0].note >= 0)
        {
            last = e.voices[0].level;
            e.tick (c);
        }
        EXPECT_GE (last, 3e-5f) << t.bloom;
        EXPECT_LT (last * std::exp (-1.0 / (t.releaseSeconds * rate)), 3.001e-5) << t.bloom;
    }
}

TEST (LegacyEngine, ZeroSpaceGivesTheDrySoftClippedSum)
{
    const Controls loud = sound (0.0f, 0.0f, 1.0f), quiet = sound (0.0f, 0.0f, 0.4f), wet = sound (0.0f, 0.6f, 1.0f);
    Engine a = settled (loud), b = settled (quiet), w = settled (wet);
    for (Engine* e : {&a, &b, &w})
        e->noteOn (62, 0.9f, 1);

    // The voices do not depend on gain, so undoing the tanh recovers the same dry sum.
    for (int i = 0; i < 2000; ++i)
    {
        const auto [aL, aR] = a.tick (loud);
        const auto [bL, bR] = b.tick (quiet);
        const auto [wL, wR] = w.tick (wet);
        ASSERT_NEAR (std::atanh (aL), std::atanh (bL) / 0.4f, 1e-5f) << i;
        ASSERT_NEAR (std::atanh (aR), std::atanh (bR) / 0.4f, 1e-5f) << i;
        // One voice: the sides differ only by its constant-power pan.
        const float pan = std::sin (62.0f * 1.7f + a.liveGenome[5] * 6.0f) * 0.36f + 0.5f;
        if (std::abs (aL) > 1e-3f)
        {
            ASSERT_NEAR (std::atanh (aR) / std::atanh (aL), std::sqrt (pan / (1.0f - pan)), 1e-3f) << i;
        }
        // Until the first echo returns (0.271 s), space only lowers the dry sum.
        ASSERT_NEAR (std::atanh (wL), std::atanh (aL) * (1.0f - 0.25f * 0.6f), 1e-5f) << i;
        ASSERT_NEAR (std::atanh (wR), std::atanh (aR) * (1.0f - 0.25f * 0.6f), 1e-5f) << i;
    }

    for (Engine* e : {&a, &w})
        e->voices[0].held = false;
    for (int i = 0; i < 5000; ++i)
    {
        a.tick (loud);
        w.tick (wet);
    }
    ASSERT_EQ (a.active(), 0);
    ASSERT_EQ (w.active(), 0);
    // With the voice gone, only the delay could still sound: silent when dry, echoing when wet.
    float dryTail = 0.0f, wetTail = 0.0f;
    for (int i = 0; i < (int)rate; ++i)
    {
        const auto [l, r] = a.tick (loud);
        dryTail += std::abs (l) + std::abs (r);
        const auto [wl, wr] = w.tick (wet);
        wetTail += std::abs (wl) + std::abs (wr);
    }
    EXPECT_EQ (dryTail, 0.0f);
    EXPECT_GT (wetTail, 1e-3f);
}

TEST (LegacyEngine, CarrierPitchFollowsNoteBendAndLimit)
{
    const struct
    {
        int note, channel;
        float bend; // on channel 2
        double hz;
    } cases[] = {
        {69, 1, 2.0f, 440.0},
        {81, 1, 0.0f, 880.0},
        {69, 2, 2.0f, 440.0 * std::pow (2.0, 2.0 / 12.0)},
        {69, 2, -2.0f, 440.0 * std::pow (2.0, -2.0 / 12.0)},
        {120, 1, 0.0f, 0.22 * rate}, // held below 0.22 of the sample rate
    };
    Controls c = sound();
    c.motion = 0.0f; // no drift
    for (const auto& t : cases)
    {
        Engine e = settled (c);
        e.bend[1] = t.bend;
        e.noteOn (t.note, 1.0f, t.channel);
        e.tick (c);
        EXPECT_NEAR (e.voices[0].carrierPhase, t.hz * 6.283185307179586 / rate, 1e-6) << t.note << " " << t.channel;
    }
}

TEST (LegacyEngine, FmRatioRoundsGeneZeroToTheNearestWholeRatio)
{
    // The modulator runs at the carrier's pitch times roundf(5 h0) + 1, plus 2.7 alien h1.
    const struct
    {
        float h0, h1, alien, ratio;
    } cases[] = {
        {0.0f, 0.5f, 0.0f, 1.0f},  {0.08f, 0.5f, 0.0f, 1.0f}, {0.12f, 0.5f, 0.0f, 2.0f},  {0.52f, 0.5f, 0.0f, 4.0f},
        {0.68f, 0.0f, 1.0f, 4.0f}, {0.95f, 0.5f, 0.0f, 6.0f}, {0.52f, 0.4f, 0.5f, 4.54f}, {1.0f, 1.0f, 1.0f, 8.7f},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (::testing::Message() << "h0 " << t.h0 << ", h1 " << t.h1 << ", alien " << t.alien);
        Controls c = sound();
        c.motion = 0.0f; // no drift
        c.alien = t.alien;
        Engine e = settled (c);
        e.liveGenome[0] = t.h0;
        e.liveGenome[1] = t.h1;
        e.refreshCounter = 1; // not a refresh tick: the genome stays as set
        e.noteOn (45, 1.0f, 1);
        e.tick (c);
        EXPECT_NEAR (e.voices[0].modPhase / e.voices[0].carrierPhase, t.ratio, 1e-5);
    }
}

TEST (LegacyEngine, AReusedVoicePlaysLikeAFreshOne)
{
    // Nothing of the note a voice played before may colour the next one: neither a stolen voice nor a freed one.
    Controls c = sound (0.1f);
    c.motion = 0.0f; // the drift oscillator runs on in the busy engine; without drift its phase is not heard
    Engine fresh = settled (c);
    fresh.noteOn (70, 0.9f, 2);

    Engine stolen = settled (c);
    for (int n = 0; n < 12; ++n)
        stolen.noteOn (40 + n, 1.0f, 1);
    for (int i = 0; i < 3000; ++i)
        stolen.tick (c);
    ASSERT_NE (stolen.voices[0].lowpass, 0.0f) << "the first note must leave its mark in the filter";
    stolen.noteOn (70, 0.9f, 2);

    Engine freed = settled (c);
    freed.noteOn (40, 1.0f, 1);
    for (int i = 0; i < 3000; ++i)
        freed.tick (c);
    freed.voices[0].held = false;
    while (freed.voices[0].note >= 0)
        freed.tick (c);
    ASSERT_NE (freed.voices[0].lowpass, 0.0f);
    freed.noteOn (70, 0.9f, 2);

    for (int i = 0; i < 2000; ++i)
    {
        fresh.tick (c);
        stolen.tick (c);
        freed.tick (c);
        for (const Engine* e : {&stolen, &freed})
        {
            const auto& v = e->voices[0];
            const auto& f = fresh.voices[0];
            ASSERT_EQ (v.note, 70);
            ASSERT_EQ (v.lowpass, f.lowpass) << (e == &stolen ? "stolen" : "freed") << ", tick " << i;
            ASSERT_EQ (v.level, f.level) << i;
            ASSERT_EQ (v.carrierPhase, f.carrierPhase) << i;
            ASSERT_EQ (v.modPhase, f.modPhase) << i;
        }
    }
}

TEST (LegacyEngine, WheelBendStopsAtTwoSemitonesWhateverTheBendRange)
{
    // The owner bends both engines through one call; the legacy one never further than two semitones.
    const struct
    {
        float wheel;
        int bendRange;
        float depth, legacyBend;
    } cases[] = {
        {1.0f, 12, 1.0f, 2.0f},   {-1.0f, 12, 1.0f, -2.0f}, {0.5f, 24, 1.0f, 2.0f},          {0.1f, 12, 1.0f, 1.2f},
        {-0.1f, 12, 1.0f, -1.2f}, {1.0f, 24, 0.05f, 1.2f},  {0.999878f, 2, 1.0f, 1.999756f},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << "wheel " << t.wheel << ", range " << t.bendRange << ", depth " << t.depth);
        kav::Controls c;
        c.bendRange = t.bendRange;
        c.pitchDepth = t.depth;
        kav::Engine engine;
        engine.bendChannel (4, t.wheel, c);
        EXPECT_NEAR (engine.legacy.bend[4], t.legacyBend, 1e-5f);
        // The new engine takes the whole bend.
        EXPECT_NEAR (engine.bend[4], std::exp2 (t.wheel * (float)t.bendRange * t.depth / 12.0f), 1e-5f);
    }
}

TEST (LegacyEngine, GenomeAtAnAnchorIsDominatedByItButBlended)
{
    const struct
    {
        int anchor;
        float x, y;
    } anchors[] = {{0, 0.5f, 0.11f}, {2, 0.89f, 0.5f}, {4, 0.5f, 0.89f}, {6, 0.11f, 0.5f}};
    for (int seed : {7, 1234})
        for (const auto& a : anchors)
        {
            Controls c = sound();
            c.seed = seed;
            c.x = a.x;
            c.y = a.y;
            const auto g = kavlegacy::genome (c);
            float largestPull = 0.0f;
            for (std::uint32_t j = 0; j < 6; ++j)
            {
                const float own = kav::hash01 ((std::uint32_t)seed, (std::uint32_t)a.anchor, j);
                ASSERT_TRUE (std::isfinite (g[j]));
                EXPECT_NEAR (g[j], own, 0.07f) << "anchor " << a.anchor << " gene " << j;
                largestPull = std::max (largestPull, std::abs (g[j] - own));
            }
            EXPECT_GT (largestPull, 1e-3f) << "anchor " << a.anchor;
        }
}

TEST (LegacyEngine, GenomeAtTheCentreIsTheMeanOfTheAnchors)
{
    Controls c = sound();
    c.x = c.y = 0.5f;
    const auto g = kavlegacy::genome (c);
    for (std::uint32_t j = 0; j < 6; ++j)
    {
        float mean = 0.0f;
        for (std::uint32_t k = 0; k < 8; ++k)
            mean += kav::hash01 (7, k, j) / 8.0f;
        EXPECT_NEAR (g[j], mean, 1e-5f) << j;
    }
}

TEST (LegacyEngine, GenomeDependsOnlyOnStarAndSeed)
{
    Controls c = sound();
    c.x = 0.3f;
    c.y = 0.8f;
    Controls other = c;
    other.matter = 0.9f;
    other.alien = 0.0f;
    other.motion = 1.0f;
    other.bloom = 0.1f;
    other.space = 1.0f;
    other.gain = 0.2f;
    EXPECT_EQ (kavlegacy::genome (c), kavlegacy::genome (other));
    other.seed = 8;
    EXPECT_NE (kavlegacy::genome (c), kavlegacy::genome (other));
}

TEST (LegacyEngine, GenomeGlidesAFixedStepPerRefresh)
{
    Controls from = sound();
    from.x = 0.5f;
    from.y = 0.11f;
    Controls to = from;
    to.y = 0.89f;
    Engine e = settled (from);
    const auto start = e.liveGenome;
    const auto target = kavlegacy::genome (to);
    for (int i = 0; i < 1280; ++i)
        e.tick (to);
    const double expected = 1.0 - std::pow (0.975, 40.0);
    int moved = 0;
    for (size_t j = 0; j < 6; ++j)
    {
        if (std::abs (target[j] - start[j]) < 0.1f)
            continue;
        ++moved;
        EXPECT_NEAR ((e.liveGenome[j] - start[j]) / (target[j] - start[j]), expected, 1e-4) << j;
    }
    ASSERT_GT (moved, 0);
}

TEST (LegacyEngine, GenomeRefreshCadenceSurvivesALongSession)
{
    Controls from = sound();
    Controls to = from;
    to.x = 0.8f;
    Engine e = settled (from);
    const auto start = e.liveGenome;
    e.refreshCounter = std::numeric_limits<int>::max(); // low five bits 31: not a refresh tick
    e.tick (to);
    EXPECT_EQ (e.liveGenome, start);
    e.tick (to);
    EXPECT_NE (e.liveGenome, start);
}

TEST (LegacyEngine, InvalidNotesAndChannelsAreIgnored)
{
    Engine e = settled (sound());
    const struct
    {
        int note, channel;
    } invalid[] = {{-1, 1}, {128, 1}, {60, 0}, {60, 17}};
    for (const auto& n : invalid)
        e.noteOn (n.note, 1.0f, n.channel);
    EXPECT_EQ (e.active(), 0);
    EXPECT_EQ (e.serial, 0u);

    e.noteOn (127, 3.0f, 16);
    e.noteOn (0, -1.0f, 1);
    EXPECT_EQ (e.active(), 2);
    EXPECT_EQ (e.voices[0].velocity, 1.0f);
    EXPECT_EQ (e.voices[1].velocity, 0.0f);
}

TEST (LegacyEngine, StealsTheOldestAndPrefersAFreeVoice)
{
    const Controls c = sound (0.0f);
    Engine e = settled (c);
    for (int n = 0; n < 12; ++n)
        e.noteOn (40 + n, 1.0f, 1);
    e.noteOn (70, 1.0f, 1);
    e.noteOn (71, 1.0f, 1);
    EXPECT_EQ (e.voices[0].note, 70);
    EXPECT_EQ (e.voices[1].note, 71);
    EXPECT_EQ (e.voices[0].age, 13u);
    EXPECT_EQ (e.active(), 12);

    // A voice that has died is taken before the oldest sounding one.
    e.tick (c);
    e.voices[7].held = false;
    for (int i = 0; i < 10000 && e.voices[7].note >= 0; ++i)
        e.tick (c);
    ASSERT_EQ (e.voices[7].note, -1);
    e.noteOn (72, 1.0f, 1);
    EXPECT_EQ (e.voices[7].note, 72);
    EXPECT_EQ (e.voices[2].note, 42);
}

TEST (LegacyEngine, ResetFreesVoicesAndKeepsTheSerial)
{
    Engine e = settled (sound());
    e.noteOn (60, 1.0f, 1);
    e.sustain[0] = true;
    e.bend[3] = 1.5f;
    for (int i = 0; i < 100; ++i)
        e.tick (sound());
    e.reset();
    EXPECT_EQ (e.active(), 0);
    EXPECT_FALSE (e.sustain[0]);
    EXPECT_EQ (e.bend[3], 0.0f);
    EXPECT_EQ (e.writePos, 0u);
    EXPECT_EQ (e.serial, 1u);
    for (float s : e.delayLeft)
        ASSERT_EQ (s, 0.0f);
}

TEST (LegacyEngine, UnpreparedEngineIsSilentButVoicesAdvance)
{
    Engine e;
    const Controls c = sound();
    e.noteOn (60, 1.0f, 1);
    for (int i = 0; i < 500; ++i)
    {
        const auto [l, r] = e.tick (c);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }
    EXPECT_GT (e.voices[0].level, 0.0f);
}
} // namespace
