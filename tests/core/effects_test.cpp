#include "engine/Effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using kav::Controls;
using kav::DelayLine;
using kav::Effects;
using Genes = std::array<float, 24>;

Controls amounts (float shatter, float resonator, float space, float halo)
{
    Controls c;
    c.shatter = shatter;
    c.resonator = resonator;
    c.space = space;
    c.halo = halo;
    return c;
}

Genes uniformGenes (float v)
{
    Genes g;
    g.fill (v);
    return g;
}

// Deterministic full-scale noise.
struct Noise
{
    std::uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float)(state >> 8) / 8388608.0f - 1.0f;
    }
};

std::vector<std::size_t> lengths (const Effects& fx)
{
    std::vector<std::size_t> out;
    for (const DelayLine* line : {&fx.echoLeft, &fx.echoRight, &fx.resonatorLeft, &fx.resonatorRight, &fx.comb[0],
                                  &fx.comb[1], &fx.comb[2], &fx.comb[3], &fx.diffuserLeft, &fx.diffuserRight})
        out.push_back (line->buffer.size());
    return out;
}

TEST (Effects, LineLengths)
{
    const struct
    {
        double rate;
        std::vector<std::size_t> expected;
    } cases[] = {
        {48000.0, {40800, 40800, 1920, 1920, 1492, 1809, 2078, 2539, 321, 436}},
        {44100.0, {37485, 37485, 1764, 1764, 1371, 1662, 1909, 2332, 295, 401}},
    };
    for (const auto& c : cases)
    {
        Effects fx;
        fx.prepare (c.rate);
        EXPECT_EQ (lengths (fx), c.expected) << c.rate;
    }
}

TEST (Effects, ClearRestartsTheSmoothedDelays)
{
    Effects fx;
    fx.prepare (48000.0);
    Noise noise;
    for (int i = 0; i < 5000; ++i)
        fx.process (noise.next(), noise.next(), amounts (1, 1, 1, 1), uniformGenes (1.0f));
    fx.clear();
    EXPECT_FLOAT_EQ (fx.resonatorDelay, 384.0f);
    EXPECT_FLOAT_EQ (fx.echoDelay, 12960.0f);
    EXPECT_EQ (fx.holdPhase, 1.0f);
    EXPECT_EQ (fx.lfoPhase, 0.0f);
    EXPECT_EQ (lengths (fx)[0], 40800u);
}

TEST (DelayLine, FractionalRead)
{
    DelayLine line;
    line.buffer = {0, 10, 20, 30, 40, 50, 60, 70};
    line.position = 5;
    const struct
    {
        float delay, expected;
    } cases[] = {
        {1.0f, 40.0f}, {2.5f, 25.0f},   {0.2f, 40.0f}, // below one sample reads one sample back
        {5.5f, 35.0f},                                 // wraps between the last and the first sample
        {7.0f, 70.0f}, {100.0f, 70.0f},                // held at n - 2
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (line.read (c.delay), c.expected) << c.delay;
    EXPECT_EQ (DelayLine{}.read (3.0f), 0.0f);
}

TEST (DelayLine, DelayJustAboveWritePositionStaysInside)
{
    // position - delay is a hair below 0, and adding n rounds to exactly n in single precision.
    DelayLine line;
    line.buffer.assign (1920, 5.0f);
    line.buffer[0] = 1.0f;
    line.position = 5;
    EXPECT_NEAR (line.read (std::nextafter (5.0f, 10.0f)), 1.0f, 1e-3f);
}

TEST (DelayLine, EmptyLineIgnoresWrites)
{
    DelayLine line;
    line.write (1.0f);
    EXPECT_TRUE (line.buffer.empty());
    EXPECT_EQ (line.readOldest(), 0.0f);

    DelayLine three;
    three.buffer.assign (3, 0.0f);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        three.write (x);
    EXPECT_EQ (three.readOldest(), 2.0f); // written three samples ago
}

TEST (Effects, ZeroAmountsPassTheInputExactly)
{
    Effects fx;
    fx.prepare (48000.0);
    const Genes g = uniformGenes (0.7f);
    Noise noise;
    for (int i = 0; i < 20000; ++i)
    {
        const float l = noise.next(), r = noise.next();
        const auto [outL, outR] = fx.process (l, r, amounts (0, 0, 0, 0), g);
        ASSERT_EQ (outL, l) << i;
        ASSERT_EQ (outR, r) << i;
    }
    // The lines kept running, so raising an amount brings a tail at once.
    const auto [tailL, tailR] = fx.process (0.0f, 0.0f, amounts (0, 1, 1, 1), g);
    EXPECT_NE (tailL, 0.0f);
    EXPECT_NE (tailR, 0.0f);
}

TEST (Effects, ClearSilencesEveryTail)
{
    Effects fx;
    fx.prepare (48000.0);
    const Genes g = uniformGenes (0.9f);
    Noise noise;
    for (int i = 0; i < 30000; ++i)
        fx.process (noise.next(), noise.next(), amounts (0.5f, 1, 1, 1), g);
    fx.clear();
    for (int i = 0; i < 50000; ++i)
    {
        const auto [l, r] = fx.process (0.0f, 0.0f, amounts (1, 1, 1, 1), g);
        ASSERT_EQ (l, 0.0f) << i;
        ASSERT_EQ (r, 0.0f) << i;
    }
}

// Every value the chain holds counts: a line's last sample, a damping state, a held sample.
TEST (Effects, BelowSeesEveryValueItHolds)
{
    Effects fx;
    fx.prepare (48000.0);
    const float limit = 1e-10f;
    EXPECT_TRUE (fx.below (limit));
    std::vector<float*> places;
    for (DelayLine* line : {&fx.echoLeft, &fx.echoRight, &fx.resonatorLeft, &fx.resonatorRight, &fx.comb[0],
                            &fx.comb[1], &fx.comb[2], &fx.comb[3], &fx.diffuserLeft, &fx.diffuserRight})
    {
        places.push_back (&line->buffer.front());
        places.push_back (&line->buffer.back());
    }
    for (float& x : fx.damping)
        places.push_back (&x);
    for (float& x : fx.heldSample)
        places.push_back (&x);
    for (std::size_t k = 0; k < places.size(); ++k)
    {
        for (const float x : {2e-10f, -2e-10f})
        {
            *places[k] = x;
            EXPECT_FALSE (fx.below (limit)) << "place " << k << ", " << x;
        }
        *places[k] = -limit;
        EXPECT_TRUE (fx.below (limit)) << "place " << k;
        *places[k] = 0.0f;
    }
}

TEST (Effects, UnpreparedChainOnlyCrushesAndScalesByTheResonatorMix)
{
    Effects fx;
    Genes g = uniformGenes (1.0f);
    g[20] = 0.0f; // a new value every 16 samples, quantised to 1/256
    const float resonatorMix = 0.85f;
    float held = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        const float in = 0.3f * std::sin ((float)i * 0.05f) + 0.001f * (float)i;
        if (i == 0 || i % 16 == 15) // the phase starts full and keeps its 1/16 overshoot
            held = std::round (in * 256.0f) / 256.0f;
        const auto [l, r] = fx.process (in, -in, amounts (1, 1, 1, 1), g);
        ASSERT_NEAR (l, held * (1.0f - resonatorMix), 1e-6f) << i;
        ASSERT_NEAR (r, -held * (1.0f - resonatorMix), 1e-6f) << i;
    }
}

// (85 + 15) x 0.4² + 1 is 17 when 0.4² is squared first; multiplied the other way round it
// rounds to just below 17 and the hold instants slip a sample early.
TEST (Effects, CrusherRateSquaresTheAmountFirst)
{
    Effects fx;
    Genes g = uniformGenes (0.0f);
    g[20] = 0.5f;
    int resamples = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const auto before = fx.heldSample;
        const float in = (float)(i % 97 + 1) / 100.0f; // never the same value 17 samples apart
        fx.process (in, -in, amounts (0.4f, 0, 0, 0), g);
        if (fx.heldSample != before)
        {
            ASSERT_EQ (i % 17, 0) << "a new value at sample " << i;
            ++resamples;
        }
    }
    EXPECT_EQ (resamples, 48000 / 17 + 1);
}

std::size_t firstAbove (const std::vector<float>& signal, std::size_t from)
{
    for (std::size_t i = from; i < signal.size(); ++i)
        if (std::abs (signal[i]) > 1e-4f)
            return i;
    return signal.size();
}

// An impulse into the left input through the chain, one channel per vector.
std::pair<std::vector<float>, std::vector<float>> impulseResponse (Effects& fx, const Controls& c, const Genes& g,
                                                                   int samples)
{
    std::vector<float> left, right;
    for (int i = 0; i < samples; ++i)
    {
        const auto [l, r] = fx.process (i == 0 ? 1.0f : 0.0f, 0.0f, c, g);
        left.push_back (l);
        right.push_back (r);
    }
    return {left, right};
}

TEST (Effects, ResonatorCombCrossesToTheOtherSide)
{
    Effects fx;
    fx.prepare (48000.0);
    Genes g = uniformGenes (0.5f);
    g[19] = 0.3f; // an 8 ms comb: the delay after clear() is already on target
    const float mix = (0.3f * 0.75f + 0.25f) * 0.85f;
    const auto [left, right] = impulseResponse (fx, amounts (0, 1, 0, 0), g, 1300);

    EXPECT_NEAR (left[0], 1.0f - mix, 1e-6f);
    EXPECT_NEAR (left[384], 0.9f * std::tanh (1.0f) * mix, 1e-3f);
    // Left 384 samples, right 2.1 % longer (392), each fed only by the other side.
    EXPECT_EQ (firstAbove (left, 1), 384u);
    EXPECT_EQ (firstAbove (right, 0), 384u + 392u);
    EXPECT_EQ (firstAbove (left, 385), 384u + 392u + 384u);
}

TEST (Effects, EchoPingPongs)
{
    Effects fx;
    fx.prepare (48000.0);
    Genes g = uniformGenes (0.5f);
    g[22] = (0.27f - 0.14f) / 0.32f; // target 0.27 s, where clear() starts the glide
    const auto [left, right] = impulseResponse (fx, amounts (0, 0, 1, 0), g, 48000);

    // Left line after 0.27 s (+-2 ms of modulation), then the right line, 1.37 times longer,
    // then the left line again.
    const std::size_t leftEcho = firstAbove (left, 1);
    EXPECT_NEAR ((double)leftEcho, 12960.0, 110.0);
    const std::size_t rightEcho = firstAbove (right, 0);
    EXPECT_NEAR ((double)rightEcho, 12960.0 * 2.37, 250.0);
    const std::size_t secondLeft = firstAbove (left, leftEcho + 200);
    EXPECT_NEAR ((double)secondLeft, (double)rightEcho + 12960.0, 250.0);
}

TEST (Effects, ReverbFirstReflections)
{
    Effects fx;
    fx.prepare (48000.0);
    const auto [left, right] = impulseResponse (fx, amounts (0, 0, 0, 1), uniformGenes (0.5f), 3000);

    // The left diffuser first hears the shortest line (1492 samples), through the damping
    // (0.38 at gene 8 = 0.5) and the allpass's direct path (-0.55), at wet 0.625.
    EXPECT_EQ (firstAbove (left, 1), 1492u);
    EXPECT_NEAR (left[1492], -0.55f * 0.5f * 0.32f * 0.38f * 0.625f * 1.8f, 1e-6f);
    // The right diffuser mixes lines 1 and 3; only line 3 took the left input directly.
    EXPECT_EQ (firstAbove (right, 0), 2539u);
}

TEST (Effects, TailsDecayAtFullFeedback)
{
    Effects fx;
    fx.prepare (48000.0);
    const Genes g = uniformGenes (1.0f);
    const Controls c = amounts (1, 1, 1, 1);
    Noise noise;
    for (int i = 0; i < 96000; ++i)
    {
        const auto [l, r] = fx.process (noise.next(), noise.next(), c, g);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        ASSERT_LT (std::abs (l) + std::abs (r), 20.0f) << i;
    }
    float tail = 0.0f;
    for (int i = 0; i < 48000 * 20; ++i)
    {
        const auto [l, r] = fx.process (0.0f, 0.0f, c, g);
        if (i >= 48000 * 19)
            tail = std::max (tail, std::abs (l) + std::abs (r));
    }
    EXPECT_LT (tail, 1e-3f);
}
} // namespace
