#pragma once

#include "../genome/Controls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kav
{
struct DelayLine
{
    std::vector<float> buffer;
    std::size_t position = 0;

    // Linear interpolation `delay` samples back, the delay held within 1..n - 2; an empty line reads 0.
    float read (float delay) const
    {
        const std::size_t n = buffer.size();
        if (n == 0)
            return 0.0f;
        // std::fmin (n - 2, delay) without the call: the limit for a NaN delay.
        const float limit = (float)(std::int64_t)n - 2.0f;
        const float d = delay < 1.0f ? 1.0f : (delay < limit ? delay : limit);
        float r = (float)(std::int64_t)position - d;
        if (r < 0.0f)
            r += (float)(std::int64_t)n;
        // 0 <= r <= n: the signed conversions give the unsigned ones' values in fewer instructions.
        auto i = (std::size_t) (std::int64_t)r;
        const float frac = r - (float)(std::int64_t)i;
        // A delay a hair above the write position can round r + n up to n itself.
        if (i >= n)
            i -= n;
        const float* line = buffer.data();
        const float a = line[i];
        const float b = line[i + 1 < n ? i + 1 : 0];
        return a + (b - a) * frac;
    }
    // The sample written n samples ago.
    float readOldest() const { return buffer.empty() ? 0.0f : buffer[position]; }
    void write (float x)
    {
        if (buffer.empty())
            return;
        buffer[position] = x;
        position = position + 1 < buffer.size() ? position + 1 : 0;
    }
};

// Crusher, cross-coupled resonator, ping-pong echo and four-line reverb.
struct Effects
{
    DelayLine echoLeft, echoRight;
    DelayLine resonatorLeft, resonatorRight;
    std::array<DelayLine, 4> comb;
    DelayLine diffuserLeft, diffuserRight;
    std::array<float, 4> damping{};
    float sampleRate = 48000.0f;
    float lfoPhase = 0.0f;
    float holdPhase = 1.0f;
    std::array<float, 2> heldSample{};
    float resonatorDelay = 230.0f;
    float echoDelay = 13000.0f;

    void prepare (double sampleRate);
    void clear();
    // No value the chain holds (lines, damping, held samples) has a magnitude above limit.
    bool below (float limit) const;
    std::pair<float, float> process (float left, float right, const Controls& c, const std::array<float, 24>& g);
};
} // namespace kav
