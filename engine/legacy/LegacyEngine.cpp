#include "LegacyEngine.h"

#include "../../genome/Genome.h"

#include <algorithm>
#include <cmath>

namespace kavlegacy
{
namespace
{
constexpr double twoPi = 6.283185307179586;

struct Anchor
{
    float x, y;
};

std::array<Anchor, 8> makeAnchors()
{
    std::array<Anchor, 8> anchors{};
    for (int k = 0; k < 8; ++k)
    {
        const double theta = twoPi * k / 8.0 - twoPi / 4.0;
        anchors[(std::size_t)k] = {(float)(0.5 + 0.39 * std::cos (theta)), (float)(0.5 + 0.39 * std::sin (theta))};
    }
    return anchors;
}

const std::array<Anchor, 8> anchors = makeAnchors();
} // namespace

std::array<float, 6> genome (const Controls& c)
{
    std::array<float, 6> sum{};
    float weightSum = 0.0f;
    for (std::size_t k = 0; k < anchors.size(); ++k)
    {
        const float dx = c.x - anchors[k].x;
        const float dy = c.y - anchors[k].y;
        const float d2 = dx * dx + dy * dy;
        // The 0.018 keeps the weight finite on the anchor itself.
        const float w = 1.0f / ((d2 + 0.018f) * (d2 + 0.018f));
        weightSum += w;
        for (std::size_t j = 0; j < sum.size(); ++j)
            sum[j] += w * kav::hash01 ((std::uint32_t)c.seed, (std::uint32_t)k, (std::uint32_t)j);
    }
    for (float& gene : sum)
        gene /= weightSum;
    return sum;
}

void Engine::prepare (double rate)
{
    sampleRate = rate > 8000.0 ? std::min (rate, 192000.0) : 8000.0;
    const auto length = (std::size_t) (sampleRate * 0.73) + 1;
    delayLeft.assign (length, 0.0f);
    delayRight.assign (length, 0.0f);
    reset();
}

void Engine::reset()
{
    voices.fill (Voice{});
    sustain.fill (false);
    bend.fill (0.0f);
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    writePos = 0;
    lfoPhase = 0.0;
    refreshCounter = 0;
}

void Engine::noteOn (int note, float velocity, int channel, float pitch)
{
    if (note < 0 || note > 127 || channel < 1 || channel > 16)
        return;

    Voice* target = nullptr;
    for (Voice& v : voices)
        if (v.note < 0)
        {
            target = &v;
            break;
        }
    if (target == nullptr)
    {
        target = &voices[0];
        for (Voice& v : voices)
            if (v.age < target->age)
                target = &v;
    }

    Voice& v = *target;
    v.note = note;
    v.pitch = pitch;
    v.channel = channel;
    v.carrierPhase = 0.0;
    v.modPhase = 0.0;
    v.level = 0.0f;
    v.velocity = std::clamp (velocity, 0.0f, 1.0f);
    v.lowpass = 0.0f;
    v.held = true;
    ++serial;
    v.age = serial;
}

void Engine::retune (const std::array<double, 128>& semitones)
{
    for (Voice& v : voices)
        if (v.note >= 0)
            v.pitch = (float)semitones[(std::size_t)v.note];
}

std::pair<float, float> Engine::tick (const Controls& c)
{
    const auto smoothing = (float)(1.0 - std::exp (-1.0 / (0.025 * sampleRate)));
    for (float Controls::*field : {&Controls::x, &Controls::y, &Controls::matter, &Controls::alien, &Controls::motion,
                                   &Controls::bloom, &Controls::space, &Controls::gain})
        controls.*field += (c.*field - controls.*field) * smoothing;

    // Only the low five bits matter; keeping the counter there stops it overflowing in long sessions.
    const int r = refreshCounter & 31;
    refreshCounter = (r + 1) & 31;
    if (r == 0)
    {
        const auto g = genome (c);
        for (std::size_t j = 0; j < liveGenome.size(); ++j)
            liveGenome[j] += (g[j] - liveGenome[j]) * 0.025f;
    }

    const float matter = controls.matter, alien = controls.alien, motion = controls.motion, bloom = controls.bloom;
    const float space = controls.space, gain = controls.gain;
    const auto& h = liveGenome;

    lfoPhase += (motion * 4.0 + 0.06) * twoPi / sampleRate;
    if (lfoPhase > twoPi)
        lfoPhase -= twoPi;

    float sumL = 0.0f, sumR = 0.0f;
    for (Voice& v : voices)
    {
        if (v.note < 0)
            continue;

        if (v.held || sustain[(std::size_t) (v.channel - 1)])
        {
            // Rises toward 1 and stays there: the first version had no decay stage.
            v.level += (1.0f - v.level) * (float)(1.0 - std::exp (-1.0 / ((1.6 * bloom * bloom + 0.003) * sampleRate)));
        }
        else
        {
            v.level *= (float)std::exp (-1.0 / ((2.8 * bloom + 0.035) * sampleRate));
            if (v.level < 3e-5f)
            {
                v.note = -1;
                continue;
            }
        }

        const float semitones = v.pitch + bend[(std::size_t) (v.channel - 1)];
        const double f = 440.0 * std::pow (2.0, (double)semitones / 12.0);
        const double drift = 1.0 + std::sin (v.note + lfoPhase) * motion * 0.004;
        const double fc = f * drift;
        const float ratio = (roundf (h[0] * 5.0f) + 1.0f) + h[1] * alien * 2.7f;
        const double fm = fc * ratio;

        v.carrierPhase += std::min (0.22 * sampleRate, fc) * twoPi / sampleRate;
        if (v.carrierPhase > twoPi)
            v.carrierPhase -= twoPi;
        v.modPhase += std::min (0.22 * sampleRate, fm) * twoPi / sampleRate;
        if (v.modPhase > twoPi)
            v.modPhase -= twoPi;

        const float i1 = (h[2] * 4.0f + 0.12f) * matter * (v.level + 0.35f);
        const auto s1 = (float)std::sin (v.carrierPhase + std::sin (v.modPhase) * i1);
        const auto s2 = (float)std::sin (2.0 * v.carrierPhase + std::sin (0.5 * v.modPhase) * h[3]);
        const float b = h[4] * matter;
        float x = s2 * b + (1.0f - b) * s1;

        // The louder the envelope, the harder the fold.
        x = (1.0f - 0.7f * v.level) * x + sinf ((v.level * 5.0f + 1.0f) * x) * v.level * 0.7f;

        const double cutoff = std::min ((double)(matter * matter * 15000.0f + 250.0f), 0.2 * sampleRate);
        v.lowpass += (x - v.lowpass) * (float)(1.0 - std::exp (-twoPi * cutoff / sampleRate));

        const float out = v.level * v.lowpass * v.velocity * 0.095f;
        const float pan = sinf ((float)v.note * 1.7f + h[5] * 6.0f) * 0.36f + 0.5f;
        sumL += out * sqrtf (1.0f - pan);
        sumR += out * sqrtf (pan);
    }

    if (delayLeft.empty() || delayRight.empty())
        return {0.0f, 0.0f};

    const std::size_t n = delayLeft.size();
    const std::size_t nR = delayRight.size();
    const std::size_t p = writePos;
    const float dL = delayLeft[(n - (std::size_t) (0.271 * sampleRate) + p) % n];
    const float dR = delayRight[(nR - (std::size_t) (0.389 * sampleRate) + p) % nR];
    delayLeft[p] = sumL + 0.52f * dR;
    delayRight[p] = sumR + 0.52f * dL;
    writePos = (p + 1) % n;

    const float dry = 1.0f - 0.25f * space;
    return {tanhf (gain * (sumL * dry + dL * space * 0.8f)), tanhf (gain * (sumR * dry + dR * space * 0.8f))};
}

int Engine::active() const
{
    return (int)std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.note >= 0; });
}
} // namespace kavlegacy
