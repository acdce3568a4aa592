#pragma once

#include "../genome/Controls.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kav
{
struct DelayLine
{
    std::vector<float> buffer;
    std::size_t position = 0;

    // Linear interpolation `delay` samples back, the delay held within 1..n - 2; an empty line reads 0.
    float read (float delay) const;
    // The sample written n samples ago.
    float readOldest() const;
    void write (float x);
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
    std::pair<float, float> process (float left, float right, const Controls& c, const std::array<float, 24>& g);
};
} // namespace kav
