#include "engine/VoiceDsp.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
using kav::Controls;
using kav::Engine;
namespace dsp = kav::dsp;

TEST (VoiceDsp, PolynomialSineMatchesLibrarySineOverOneCycle)
{
    double worst = 0.0;
    auto check = [&] (double p)
    { worst = std::max (worst, std::fabs (dsp::sinCycle (p) - std::sin (dsp::twoPi * p))); };
    constexpr int n = 1 << 21;
    for (int i = 0; i < n; ++i)
        check ((i + 0.37) / n);
    for (double p :
         {0.0, 0.25, 0.5, 0.75, std::nextafter (0.25, 0.0), std::nextafter (0.5, 1.0), std::nextafter (1.0, 0.0)})
        check (p);
    EXPECT_LT (worst, 1e-9);
}

TEST (VoiceDsp, ReducedSineMatchesLibrarySineForVoiceArguments)
{
    // The FM, chord and pitch-wobble sines take arguments of up to a few hundred radians.
    double worst = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        const double a = i * 7.3e-4 + 1e-7;
        worst = std::max (worst, std::fabs (dsp::sinRadians (a) - std::sin (a)));
    }
    EXPECT_LT (worst, 2e-11);
    EXPECT_TRUE (std::isnan (dsp::sinRadians (std::nan (""))));
}

TEST (VoiceDsp, TanhIsTheRoundedTrueTanh)
{
    auto ulps = [] (float a, float b)
    {
        if (a == b)
            return (std::int64_t)0; // and -0 == +0
        std::int32_t ia, ib;
        std::memcpy (&ia, &a, sizeof ia);
        std::memcpy (&ib, &b, sizeof ib);
        return std::abs ((std::int64_t)ia - ib);
    };
    // Every 512th float of both signs, from the tiniest to the largest.
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 512u)
        for (std::uint32_t sign : {0u, 0x80000000u})
        {
            float x;
            const std::uint32_t b = bits | sign;
            std::memcpy (&x, &b, sizeof x);
            const float fast = dsp::tanhFast (x);
            ASSERT_LE (ulps (fast, (float)std::tanh ((double)x)), 1) << x;
            ASSERT_LE (ulps (fast, std::tanh (x)), 2) << x;
        }
    EXPECT_EQ (dsp::tanhFast (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (dsp::tanhFast (-1e30f), -1.0f);
    EXPECT_TRUE (std::isnan (dsp::tanhFast (std::nanf (""))));
}

TEST (VoiceDsp, PulseWidthRunsFrom14To79Percent)
{
    const struct
    {
        float g23, width;
    } cases[] = {{0.0f, 0.14f}, {0.5f, 0.465f}, {1.0f, 0.79f}};
    constexpr int n = 1000;
    const float dt = 1.0f / n;
    for (const auto& c : cases)
    {
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += dsp::pulseWave ((float)i * dt, dt, c.g23);
        EXPECT_NEAR (mean / n, 2.0 * c.width - 1.0, 3e-3) << c.g23;
        // Both edges are smoothed to the midpoint.
        EXPECT_NEAR (dsp::pulseWave (0.0f, dt, c.g23), 0.0f, 1e-6f) << c.g23;
        EXPECT_NEAR (dsp::pulseWave (c.width, dt, c.g23), 0.0f, 1e-3f) << c.g23;
    }
}

TEST (VoiceDsp, SawResidualMeetsAtTheWrap)
{
    const float dt = 0.01f;
    auto saw = [dt] (float t) { return 2.0f * t - 1.0f - dsp::blep (t, dt); };
    EXPECT_EQ (saw (0.0f), 0.0f);
    EXPECT_NEAR (saw (std::nextafter (1.0f, 0.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR (saw (0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR (saw (0.995f), -saw (0.005f), 1e-5f);
}

// Band-pass gain at the cutoff is 1/k when the frequency is prewarped for the oversampled rate.
TEST (VoiceDsp, FilterSetPeaksAtItsCutoff)
{
    const struct
    {
        float f, k;
        double rate;
        float peakAt;
    } cases[] = {
        {1000.0f, 0.5648f, 48000.0, 1000.0f},    {15000.0f, 1.0f, 48000.0, 15000.0f},
        {10.0f, 0.7f, 48000.0, 30.0f},           {30000.0f, 0.7f, 48000.0, 19200.0f},
        {3000.0f, 0.67519993f, 8000.0, 3000.0f}, {5000.0f, 0.67519993f, 8000.0, 3200.0f},
    };
    for (const auto& c : cases)
    {
        const kav::Svf s = dsp::svfSet (c.f, c.k, c.rate);
        float ic1 = 0.0f, ic2 = 0.0f;
        double energy = 0.0;
        const double w = dsp::twoPi * c.peakAt / (2.0 * c.rate);
        const int settle = (int)(40.0 * 2.0 * c.rate / c.peakAt) + 2000, length = settle * 2;
        for (int i = 0; i < length; ++i)
        {
            const float band = dsp::svfTick (s, ic1, ic2, (float)std::sin (w * i)).band;
            if (i >= settle)
                energy += (double)band * band;
        }
        const double amplitude = std::sqrt (2.0 * energy / (length - settle));
        EXPECT_NEAR (amplitude * c.k, 1.0, 0.01) << c.f << " Hz at " << c.rate;
    }
}

// One voice rendered straight, with a genome set by hand.
struct VoiceTest : ::testing::Test
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    Engine& e = *engine;

    void SetUp() override
    {
        Controls c;
        c.genes.fill (0.5f);
        kavtest::prepareEngine (e, 48000.0, c);
    }

    void setGenes (std::initializer_list<std::pair<int, float>> genes)
    {
        for (auto [i, value] : genes)
            e.liveGenome[(size_t)i] = value;
        e.coefficients();
    }

    Engine::Voice& play (int note)
    {
        e.noteOn (note, 1.0f, 1);
        return e.voices[0];
    }

    // A sounding voice's envelope, set by hand.
    void setEnvelope (const Engine::Voice& v, int stage, float level)
    {
        Engine::VoiceState s = e.state (v);
        s.stage = stage;
        s.level = level;
        e.setState (v, s);
    }
};

TEST_F (VoiceTest, CoefficientsMatchReferenceValues)
{
    e.current.alien = 0.7f;
    e.current.motion = 0.4f;
    e.current.bloom = 0.2f;
    e.current.matter = 0.6f;
    setGenes ({{4, 0.3f},
               {5, 0.6f},
               {6, 0.2f},
               {8, 0.7f},
               {9, 0.4f},
               {10, 0.25f},
               {11, 0.8f},
               {12, 0.35f},
               {14, 0.65f},
               {15, 0.9f},
               {17, 0.55f}});

    const struct
    {
        const char* name;
        float actual;
        double expected;
    } cases[] = {
        {"fmRatio", e.fmRatio, 1.4142135623730951},
        {"fmIndex", e.fmIndex, 6.228},
        {"foldDrive", e.foldDrive, 2.18},
        {"detuneRatio", e.detuneRatio, 1.015424752409174},
        {"attackCoef", e.attackCoef, 0.00031306468787806185},
        {"decayCoef", e.decayCoef, 9.426403348822276e-05},
        {"1 - releaseMul", 1.0f - e.releaseMul, 1.0 - 0.9999421313040873},
        {"tremoloDepth", e.tremoloDepth, 0.319},
        {"filter.a1", e.filter.a1, 0.8374394421915256},
        {"filter.a2", e.filter.a2, 0.11591468175398088},
        {"filter.a3", e.filter.a3, 0.016044400071442727},
        {"filter.k", e.filter.k, 1.264},
        {"formantLow.a2", e.formantLow.a2, 0.016049193484899055},
        {"formantLow.k", e.formantLow.k, 0.5648},
        {"formantHigh.a2", e.formantHigh.a2, 0.04743879268830224},
        {"formantHigh.a3", e.formantHigh.a3, 0.002330518441643126},
        {"formantHigh.k", e.formantHigh.k, 0.67519993},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, std::fabs (c.expected) * 2e-3 + 1e-7) << c.name;
}

TEST_F (VoiceTest, SilentMixYieldsExactZeroWithoutEndingTheVoice)
{
    e.current.alien = 1.0f;
    setGenes ({{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {23, 1.0f}, {6, 1.0f}, {7, 1.0f}});
    Engine::Voice& v = play (60);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (e.render (v), 0.0f) << i;
    EXPECT_EQ (v.note, 60);
    EXPECT_GT (e.state (v).level, 0.3f);
}

TEST_F (VoiceTest, ReleasedVoiceEndsOnceBelowThreshold)
{
    const struct
    {
        float level;
        bool keyed;
        bool patternRest;
        bool ends;
    } cases[] = {
        {2.4e-5f, false, false, true},
        {2.5e-5f, false, false, false},
        {1e-12f, true, true, false}, // a key held through a pattern rest keeps the voice
        {0.0f, true, false, false},
    };
    for (const auto& c : cases)
    {
        Engine::Voice& v = play (60);
        e.releaseMul = 1.0f;
        setEnvelope (v, Engine::Voice::release, c.level);
        v.held = c.keyed;
        e.step = {};
        if (c.patternRest)
        {
            e.step.active = true;
            e.step.gate = false;
        }
        const float out = e.render (v);
        EXPECT_EQ (v.note == -1, c.ends) << c.level;
        if (c.ends)
        {
            EXPECT_EQ (out, 0.0f);
        }
        if (c.patternRest)
        {
            EXPECT_EQ (e.state (v).stage, Engine::Voice::release);
        }
        e.panic();
    }
}

TEST_F (VoiceTest, IncrementsAreCappedForVeryHighNotes)
{
    kavtest::prepareEngine (e, 8000.0, Controls{});
    setGenes ({{4, 0.5f}}); // FM ratio 2.83 and ring factor 5: both far over their caps
    e.current.chord = 1;
    Engine::Voice& v = play (127); // 12.5 kHz, far above 0.44 × 8 kHz
    e.render (v);
    EXPECT_DOUBLE_EQ (e.state (v).phase, 0.44);
    EXPECT_DOUBLE_EQ (e.state (v).detunePhase, 0.44 * e.detuneRatio);
    EXPECT_DOUBLE_EQ (e.state (v).modPhase, 0.6);
    EXPECT_DOUBLE_EQ (e.state (v).ringPhase, 0.6);
    EXPECT_DOUBLE_EQ (e.state (v).subPhase, 0.22);
    EXPECT_DOUBLE_EQ (e.state (v).chordPhase[0], 0.44 * std::exp2 (3.0 / 12.0));
    EXPECT_DOUBLE_EQ (e.state (v).chordPhase[1], 0.6);
    EXPECT_DOUBLE_EQ (e.state (v).chordPhase[2], 0.6);
}

TEST_F (VoiceTest, ChordRowsFollowTheirIntervals)
{
    const struct
    {
        int chord;
        int intervals[3];
    } cases[] = {{1, {3, 7, 12}}, {2, {5, 7, 12}}, {3, {4, 7, 10}}, {9, {4, 7, 10}}};
    for (const auto& c : cases)
    {
        e.current.chord = c.chord;
        Engine::Voice& v = play (40);
        e.render (v);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR (e.state (v).chordPhase[k] / e.state (v).phase, std::exp2 (c.intervals[k] / 12.0), 1e-12)
                << c.chord;
        e.panic();
    }

    e.current.chord = 0;
    Engine::Voice& v = play (40);
    for (int i = 0; i < 10; ++i)
        e.render (v);
    EXPECT_EQ (e.state (v).chordPhase, (std::array<double, 3>{})) << "chord off: the chord oscillators stand still";
}

TEST_F (VoiceTest, PatternStepTransposesSlidesAndGates)
{
    const struct
    {
        bool active, gate, slide;
        int semitones;
        float ratio;
        double pitch;
    } cases[] = {
        {true, true, false, 12, 2.0f, 2.0},
        {true, true, true, 12, 1.003f, 1.003},
        {true, false, false, 12, 1.0f, 1.0}, // silent part of the step: the ratio holds
        {false, true, false, 12, 1.0f, 1.0}, // no pattern: no transposition
        {true, true, false, -5, 0.74915354f, 0.74915354},
    };
    e.current.motion = 0.0f; // no drift, so the pitch is exact
    for (const auto& c : cases)
    {
        Engine::Voice& v = play (57);
        e.step = {};
        e.step.active = c.active;
        e.step.gate = c.gate;
        e.step.slide = c.slide;
        e.step.semitones = c.semitones;
        e.render (v);
        EXPECT_FLOAT_EQ (e.state (v).patternRatio, c.ratio) << c.semitones << c.slide << c.gate;
        EXPECT_NEAR (e.state (v).phase, 2.0 * 220.0 * c.pitch / 96000.0, 1e-7) << c.semitones << c.slide << c.gate;
        e.panic();
    }
}

// The output stage: accent of a running pattern and tremolo, against a voice without either.
TEST_F (VoiceTest, AccentAndTremoloScaleTheOutput)
{
    const struct
    {
        float accent;
        bool active;
        float g17;
        double tremoloPhase;
        float ratio;
    } cases[] = {
        {0.67f, true, 0.0f, 0.0, 0.67f},
        {0.67f, false, 0.0f, 0.0, 1.0f},
        {1.0f, true, 1.0f, 1.5 * 3.14159265358979, 1.0f}, // tremolo trough: sin = -1
        {1.0f, true, 1.0f, 0.5 * 3.14159265358979, 0.0f}, // tremolo peak with full depth
        {1.0f, true, 1.0f, 0.0, 0.5f},
    };
    e.current.motion = 1.0f;
    setGenes ({{18, 0.0f}});
    for (const auto& c : cases)
    {
        Engine plain = e;
        plain.step.active = c.active;
        plain.tremoloPhase = c.tremoloPhase;
        plain.tremoloDepth = 0.0f;
        Engine shaped = plain;
        shaped.step.accent = c.accent;
        shaped.liveGenome[17] = c.g17;
        shaped.coefficients();
        plain.noteOn (50, 1.0f, 1);
        shaped.noteOn (50, 1.0f, 1);
        for (int i = 0; i < 200; ++i)
        {
            const float reference = plain.render (plain.voices[0]);
            const float out = shaped.render (shaped.voices[0]);
            ASSERT_NEAR (out, reference * c.ratio, 1e-6f + std::fabs (reference) * 1e-5f) << i;
        }
    }
}

TEST_F (VoiceTest, AcidLadderRunsOnlyWhileAcidIsUp)
{
    Engine::Voice& v = play (45);
    e.current.acid = 1.0f;
    for (int i = 0; i < 500; ++i)
        e.render (v);
    const auto ladder = e.state (v).ladder;
    EXPECT_NE (ladder[3], 0.0f);

    e.current.acid = 0.0f;
    for (int i = 0; i < 50; ++i)
        e.render (v);
    EXPECT_EQ (e.state (v).ladder, ladder);
}
} // namespace

// Values the engine and the reference engine share, pinned here on the voice itself so that a
// slip made the same way in both fails somewhere.
TEST_F (VoiceTest, AttackHandsOverToDecayAbove0992)
{
    const struct
    {
        float level;
        int stage;
    } cases[] = {
        {0.5f, Engine::Voice::attack},
        {0.992f, Engine::Voice::attack},
        {std::nextafter (0.992f, 1.0f), Engine::Voice::decay},
        {0.999f, Engine::Voice::decay},
    };
    for (const auto& c : cases)
    {
        Engine::Voice& v = play (60);
        e.attackCoef = 0.0f; // the level stays where it is put
        setEnvelope (v, Engine::Voice::attack, c.level);
        e.render (v);
        EXPECT_EQ (e.state (v).level, c.level);
        EXPECT_EQ (e.state (v).stage, c.stage) << c.level;
        e.panic();
    }
}

TEST_F (VoiceTest, DecayHandsOverToSustainWithinATenThousandth)
{
    setGenes ({{13, 0.5f}});
    const struct
    {
        float level;
        int stage;
    } cases[] = {
        {0.50009f, Engine::Voice::sustain},
        {0.49991f, Engine::Voice::sustain},
        {0.50011f, Engine::Voice::decay},
        {0.49989f, Engine::Voice::decay},
    };
    for (const auto& c : cases)
    {
        Engine::Voice& v = play (60);
        e.decayCoef = 0.0f;
        setEnvelope (v, Engine::Voice::decay, c.level);
        e.render (v);
        EXPECT_EQ (e.state (v).stage, c.stage) << c.level;
        e.panic();
    }

    // In sustain the level follows the gene by 0.003 of the distance per sample.
    Engine::Voice& v = play (60);
    setEnvelope (v, Engine::Voice::sustain, 0.2f);
    e.render (v);
    EXPECT_FLOAT_EQ (e.state (v).level, 0.2009f);
}

// The first render of a fresh voice, tiny enough that the soft clip is linear, with the main
// filter and the formant filters set by hand: a set of zeros passes nothing (band = low = 0, so
// the main filter's high-pass at full morph is x and its output 0.7 x), and a1 = 0, a2 = 1 gives
// band = x on both sub-samples from zero state. The ratios then show the formant mix 0.88 × g16
// and the formant weights 1.4 (low) and 0.9 (high).
TEST_F (VoiceTest, FormantMixAndWeightsAreTheDesigns)
{
    auto firstOutput = [this] (float g16, bool lowPasses, bool highPasses)
    {
        e.panic();
        setGenes ({{0, 1e-4f}, {1, 1e-4f}, {2, 1e-4f}, {3, 1e-4f}, {6, 0.0f}, {7, 0.0f}, {16, g16}, {23, 1.0f}});
        const kav::Svf none{0.0f, 0.0f, 0.0f, 1.0f}, through{0.0f, 1.0f, 0.0f, 1.0f};
        e.filter = none;
        e.formantLow = lowPasses ? through : none;
        e.formantHigh = highPasses ? through : none;
        return (double)e.render (play (60));
    };
    const double plain = firstOutput (0.0f, true, true);
    ASSERT_GT (std::fabs (plain), 1e-12);
    EXPECT_NEAR (firstOutput (1.0f, false, false) / plain, 0.12, 1e-5);
    EXPECT_NEAR (firstOutput (1.0f, true, false) / plain, (0.7 + 0.7 * 0.88) / 0.7, 1e-5);
    EXPECT_NEAR (firstOutput (1.0f, false, true) / plain, (0.7 + 0.2 * 0.88) / 0.7, 1e-5);
    EXPECT_NEAR (firstOutput (0.5f, true, true) / plain, (0.7 + 1.6 * 0.44) / 0.7, 1e-5);
}

// A pure sine (positive on the first sub-samples) through a formant set of huge gain: the soft
// clip saturates on both sub-samples, their average is 1, and the output is level × 0.15.
TEST_F (VoiceTest, SaturatedOutputIsTheLevelTimes015)
{
    setGenes ({{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {5, 0.0f}, {6, 0.0f}, {7, 0.0f}, {16, 1.0f}, {23, 1.0f}});
    e.filter = kav::Svf{0.0f, 0.0f, 0.0f, 1.0f};
    e.formantLow = e.formantHigh = kav::Svf{0.0f, 1e20f, 0.0f, 1.0f};
    e.tremoloDepth = 0.0f;
    Engine::Voice& v = play (60);
    const float out = e.render (v);
    EXPECT_EQ (e.state (v).level, e.attackCoef);
    EXPECT_EQ (out, e.attackCoef * 0.15f);
}
