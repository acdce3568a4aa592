// The effect chain: crusher, resonator, echo, reverb, one sample at a time.
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace kavref
{
namespace
{
// Whole samples, truncated toward zero; anything below 9 becomes 8.
std::size_t lineLength (double product)
{
    const auto n = (std::size_t)product;
    return n < 9 ? 8 : n;
}

void fill (DelayLine& line, std::size_t length)
{
    line.buffer.assign (length, 0.0f);
    line.position = 0;
}

// Linear interpolation d samples back, d held within 1..n − 2.
float read (const DelayLine& line, float d)
{
    const std::size_t n = line.buffer.size();
    if (n == 0)
        return 0.0f;
    const float held = d < 1.0f ? 1.0f : std::min ((float)n - 2.0f, d);
    float r = (float)line.position - held;
    if (r < 0.0f)
        r += (float)n;
    const auto i = (std::size_t)r;
    const float frac = r - (float)i;
    // r + n can round up to n itself; that is position 0 of the ring.
    const float a = line.buffer[i % n];
    const float b = line.buffer[(i + 1) % n];
    return a + (b - a) * frac;
}

// The sample written n samples ago.
float readOldest (const DelayLine& line) { return line.buffer.empty() ? 0.0f : line.buffer[line.position]; }

void write (DelayLine& line, float x)
{
    if (line.buffer.empty())
        return;
    line.buffer[line.position] = x;
    line.position = (line.position + 1) % line.buffer.size();
}
} // namespace

void Effects::prepare (double rate)
{
    sampleRate = (float)rate;
    const auto sr = (double)sampleRate;
    fill (echoLeft, lineLength (sr * 0.85));
    fill (echoRight, lineLength (sr * 0.85));
    fill (resonatorLeft, lineLength (sr * 0.04));
    fill (resonatorRight, lineLength (sr * 0.04));
    fill (comb[0], lineLength (sampleRate * 0.0311f));
    fill (comb[1], lineLength (sampleRate * 0.0377f));
    fill (comb[2], lineLength (sampleRate * 0.0433f));
    fill (comb[3], lineLength (sampleRate * 0.0529f));
    fill (diffuserLeft, lineLength (sr * 0.0067));
    fill (diffuserRight, lineLength (sr * 0.0091));
    clear();
}

void Effects::clear()
{
    for (DelayLine* line : {&echoLeft, &echoRight, &resonatorLeft, &resonatorRight, &comb[0], &comb[1], &comb[2],
                            &comb[3], &diffuserLeft, &diffuserRight})
        fill (*line, line->buffer.size());
    damping = {};
    lfoPhase = 0.0f;
    holdPhase = 1.0f;
    heldSample = {};
    resonatorDelay = sampleRate * 0.008f;
    echoDelay = sampleRate * 0.27f;
}

std::pair<float, float> Effects::process (float left, float right, const kav::Controls& c, const Genome& g)
{
    const auto [shL, shR] = shatter (left, right, c, g);
    const auto [aL, aR] = resonator (shL, shR, c, g);
    const auto [eL, eR] = echo (aL, aR, c, g);
    return halo (eL, eR, c, g);
}

// Sample-and-hold with requantisation; the rate multiplies shatter² as one factor.
std::pair<float, float> Effects::shatter (float left, float right, const kav::Controls& c, const Genome& g)
{
    const float rate = (g[20] * 170.0f + 15.0f) * (c.shatter * c.shatter) + 1.0f;
    holdPhase += 1.0f / rate;
    if (holdPhase >= 1.0f)
    {
        holdPhase -= floorf (holdPhase);
        const float q = exp2f (15.0f - (g[20] * 4.0f + 7.0f) * c.shatter);
        heldSample = {roundf (left * q) / q, roundf (right * q) / q};
    }
    return {left + (heldSample[0] - left) * c.shatter, right + (heldSample[1] - right) * c.shatter};
}

// Cross-coupled saturating combs, the right side 2.1 % longer.
std::pair<float, float> Effects::resonator (float shL, float shR, const kav::Controls& c, const Genome& g)
{
    resonatorDelay += ((g[19] * 0.021f + 0.0017f) * sampleRate - resonatorDelay) * 0.0015f;
    const float rL = read (resonatorLeft, resonatorDelay);
    const float rR = read (resonatorRight, resonatorDelay * 1.021f);
    const float fb = g[9] * 0.53f + 0.28f;
    write (resonatorLeft, tanhf (shL + rR * fb));
    write (resonatorRight, tanhf (shR + rL * fb));
    const float mix = (g[19] * 0.75f + 0.25f) * c.resonator * 0.85f;
    return {shL + (0.9f * rL - shL) * mix, shR + (0.9f * rR - shR) * mix};
}

// Modulated ping-pong: each line is fed back, saturated, from the other side.
std::pair<float, float> Effects::echo (float aL, float aR, const kav::Controls& c, const Genome& g)
{
    lfoPhase += (c.motion * 4e-5f + 3e-5f) * (48000.0f / sampleRate);
    if (lfoPhase > 6.2831855f)
        lfoPhase -= 6.2831855f;
    echoDelay += ((g[22] * 0.32f + 0.14f) * sampleRate - echoDelay) * 0.0005f;
    const float dL = read (echoLeft, echoDelay + sinf (lfoPhase) * sampleRate * 0.002f);
    const float dR = read (echoRight, echoDelay * 1.37f + cosf (lfoPhase) * sampleRate * 0.002f);
    const float efb = g[22] * 0.37f + 0.25f;
    write (echoLeft, aL + tanhf (dR) * efb);
    write (echoRight, aR + tanhf (dL) * efb);
    const float mix = (g[22] * 0.7f + 0.3f) * c.space;
    return {aL + dL * mix * 0.72f, aR + dR * mix * 0.72f};
}

// Four damped lines through a Hadamard matrix scaled by 0.5, then two allpass diffusers.
std::pair<float, float> Effects::halo (float eL, float eR, const kav::Controls& c, const Genome& g)
{
    float l[4];
    for (std::size_t k = 0; k < 4; ++k)
    {
        const float y = readOldest (comb[k]);
        damping[k] += (y - damping[k]) * (g[8] * 0.48f + 0.14f);
        l[k] = damping[k];
    }

    const float rfb = g[21] * 0.19f + 0.69f;
    write (comb[0], (l[0] + l[1] + l[2] + l[3]) * 0.5f * rfb + eL * 0.32f);
    write (comb[1], (l[0] - l[1] + l[2] - l[3]) * 0.5f * rfb + eR * 0.32f);
    write (comb[2], (l[0] + l[1] - l[2] - l[3]) * 0.5f * rfb + (eL + eR) * 0.23f);
    write (comb[3], (l[0] - l[1] - l[2] + l[3]) * 0.5f * rfb + (eL - eR) * 0.23f);

    const float xL = (l[0] + l[2]) * 0.5f;
    const float yL = readOldest (diffuserLeft) - 0.55f * xL;
    write (diffuserLeft, xL + 0.55f * yL);
    const float xR = (l[1] + l[3]) * 0.5f;
    const float yR = readOldest (diffuserRight) - 0.55f * xR;
    write (diffuserRight, xR + 0.55f * yR);

    const float wet = (g[21] * 0.75f + 0.25f) * c.halo;
    return {eL + yL * wet * 1.8f, eR + yR * wet * 1.8f};
}
bool Effects::within (float limit) const
{
    auto quiet = [limit] (float x) { return !(std::fabs (x) > limit); };
    for (const float x : damping)
        if (!quiet (x))
            return false;
    for (const float x : heldSample)
        if (!quiet (x))
            return false;
    for (const DelayLine* line : {&echoLeft, &echoRight, &resonatorLeft, &resonatorRight, &comb[0], &comb[1], &comb[2],
                                  &comb[3], &diffuserLeft, &diffuserRight})
        for (const float x : line->buffer)
            if (!quiet (x))
                return false;
    return true;
}
} // namespace kavref
