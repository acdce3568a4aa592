#include "Effects.h"
#include "Genes.h"

#include <algorithm>
#include <cmath>

namespace kav
{
namespace
{
constexpr float twoPi = 6.2831855f;

// Whole samples, truncated; tiny rates still get a usable line.
std::size_t lineLength (double product) { return product >= 9.0 ? (std::size_t)product : 8; }

void resize (DelayLine& line, std::size_t length)
{
    line.buffer.assign (length, 0.0f);
    line.position = 0;
}

void empty (DelayLine& line)
{
    std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
    line.position = 0;
}
} // namespace

void Effects::prepare (double rate)
{
    sampleRate = (float)rate;
    const auto sr = (double)sampleRate;
    resize (echoLeft, lineLength (sr * 0.85));
    resize (echoRight, lineLength (sr * 0.85));
    resize (resonatorLeft, lineLength (sr * 0.04));
    resize (resonatorRight, lineLength (sr * 0.04));
    const float combSeconds[4] = {0.0311f, 0.0377f, 0.0433f, 0.0529f};
    for (std::size_t k = 0; k < comb.size(); ++k)
        resize (comb[k], lineLength ((double)(sampleRate * combSeconds[k])));
    resize (diffuserLeft, lineLength (sr * 0.0067));
    resize (diffuserRight, lineLength (sr * 0.0091));
    clear();
}

void Effects::clear()
{
    for (DelayLine* line : {&echoLeft, &echoRight, &resonatorLeft, &resonatorRight, &comb[0], &comb[1], &comb[2],
                            &comb[3], &diffuserLeft, &diffuserRight})
        empty (*line);
    damping = {};
    lfoPhase = 0.0f;
    holdPhase = 1.0f;
    heldSample = {};
    resonatorDelay = sampleRate * 0.008f;
    echoDelay = sampleRate * 0.27f;
}

bool Effects::below (float limit) const
{
    bool loud = false;
    for (const float x : damping)
        loud |= std::abs (x) > limit;
    for (const float x : heldSample)
        loud |= std::abs (x) > limit;
    for (const DelayLine* line : {&echoLeft, &echoRight, &resonatorLeft, &resonatorRight, &comb[0], &comb[1], &comb[2],
                                  &comb[3], &diffuserLeft, &diffuserRight})
    {
        // In runs, so that a tail still ringing is found without reading every line.
        const float* x = line->buffer.data();
        const std::size_t n = line->buffer.size();
        for (std::size_t start = 0; start < n && !loud; start += 256)
        {
            const std::size_t end = std::min (n, start + 256);
            for (std::size_t i = start; i < end; ++i)
                loud |= std::abs (x[i]) > limit;
        }
    }
    return !loud;
}

std::pair<float, float> Effects::process (float left, float right, const Controls& c, const std::array<float, 24>& g)
{
    // Shatter: sample-and-hold with requantisation.
    const float rate = (g[gene::crusher] * 170.0f + 15.0f) * (c.shatter * c.shatter) + 1.0f;
    holdPhase += 1.0f / rate;
    if (holdPhase >= 1.0f)
    {
        holdPhase -= std::floor (holdPhase);
        const float q = exp2f (15.0f - (g[gene::crusher] * 4.0f + 7.0f) * c.shatter);
        heldSample = {roundf (left * q) / q, roundf (right * q) / q};
    }
    const float shL = left + (heldSample[0] - left) * c.shatter;
    const float shR = right + (heldSample[1] - right) * c.shatter;

    // Resonator: cross-coupled saturating combs, the right side 2.1 % longer.
    resonatorDelay += ((g[gene::resonatorTime] * 0.021f + 0.0017f) * sampleRate - resonatorDelay) * 0.0015f;
    const float rL = resonatorLeft.read (resonatorDelay);
    const float rR = resonatorRight.read (resonatorDelay * 1.021f);
    const float fb = g[gene::resonance] * 0.53f + 0.28f;
    resonatorLeft.write (tanhf (shL + rR * fb));
    resonatorRight.write (tanhf (shR + rL * fb));
    const float resonatorMix = (g[gene::resonatorTime] * 0.75f + 0.25f) * c.resonator * 0.85f;
    const float aL = shL + (0.9f * rL - shL) * resonatorMix;
    const float aR = shR + (0.9f * rR - shR) * resonatorMix;

    // Echo: modulated ping-pong, each line fed back from the other side.
    lfoPhase += (c.motion * 4e-5f + 3e-5f) * (48000.0f / sampleRate);
    if (lfoPhase > twoPi)
        lfoPhase -= twoPi;
    echoDelay += ((g[gene::echo] * 0.32f + 0.14f) * sampleRate - echoDelay) * 0.0005f;
    const float dL = echoLeft.read (echoDelay + sinf (lfoPhase) * sampleRate * 0.002f);
    const float dR = echoRight.read (echoDelay * 1.37f + cosf (lfoPhase) * sampleRate * 0.002f);
    const float efb = g[gene::echo] * 0.37f + 0.25f;
    echoLeft.write (aL + tanhf (dR) * efb);
    echoRight.write (aR + tanhf (dL) * efb);
    const float echoMix = (g[gene::echo] * 0.7f + 0.3f) * c.space;
    const float eL = aL + dL * echoMix * 0.72f;
    const float eR = aR + dR * echoMix * 0.72f;

    // Halo: four damped lines mixed by a scaled Hadamard matrix, then two allpass diffusers.
    const float dampCoef = g[gene::cutoff] * 0.48f + 0.14f;
    std::array<float, 4> l{};
    for (std::size_t k = 0; k < 4; ++k)
    {
        damping[k] += (comb[k].readOldest() - damping[k]) * dampCoef;
        l[k] = damping[k];
    }
    const float rfb = g[gene::reverb] * 0.19f + 0.69f;
    comb[0].write ((l[0] + l[1] + l[2] + l[3]) * 0.5f * rfb + eL * 0.32f);
    comb[1].write ((l[0] - l[1] + l[2] - l[3]) * 0.5f * rfb + eR * 0.32f);
    comb[2].write ((l[0] + l[1] - l[2] - l[3]) * 0.5f * rfb + (eL + eR) * 0.23f);
    comb[3].write ((l[0] - l[1] - l[2] + l[3]) * 0.5f * rfb + (eL - eR) * 0.23f);

    const float xL = (l[0] + l[2]) * 0.5f;
    const float yL = diffuserLeft.readOldest() - 0.55f * xL;
    diffuserLeft.write (xL + 0.55f * yL);
    const float xR = (l[1] + l[3]) * 0.5f;
    const float yR = diffuserRight.readOldest() - 0.55f * xR;
    diffuserRight.write (xR + 0.55f * yR);

    const float wet = (g[gene::reverb] * 0.75f + 0.25f) * c.halo;
    return {eL + yL * wet * 1.8f, eR + yR * wet * 1.8f};
}
} // namespace kav
