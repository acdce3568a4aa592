#pragma once

#include "../../genome/Controls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kavlegacy
{
// The first version's six-gene genome: a blend of eight seeded anchors around the galaxy.
std::array<float, 6> genome (const Controls& c);

struct Engine
{
    struct Voice
    {
        int note = -1;
        int channel = 1;
        double carrierPhase = 0.0;
        double modPhase = 0.0;
        float level = 0.0f;
        float velocity = 0.0f;
        float lowpass = 0.0f;
        bool held = false;
        std::uint64_t age = 0;
    };

    std::array<Voice, 12> voices{};
    std::array<bool, 16> sustain{};
    std::array<float, 16> bend{};
    std::vector<float> delayLeft, delayRight;
    std::size_t writePos = 0;
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    std::uint64_t serial = 0;
    Controls controls{};
    std::array<float, 6> liveGenome{};
    int refreshCounter = 0;

    void prepare (double sampleRate);
    // Voices, sustain, bends, delay lines and drift back to rest, without reallocating.
    void reset();
    void noteOn (int note, float velocity, int channel);
    std::pair<float, float> tick (const Controls& c);
    int active() const;
};
} // namespace kavlegacy
