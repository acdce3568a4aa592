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
        // The note's pitch in semitones from A = 440 Hz, as the tuning has it.
        float pitch = 0.0f;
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
    // `pitch`: the note's pitch in semitones from A = 440 Hz; without it, the standard tuning's note - 69.
    void noteOn (int note, float velocity, int channel, float pitch);
    void noteOn (int note, float velocity, int channel) { noteOn (note, velocity, channel, (float)(note - 69)); }
    // New pitches (semitones from A = 440 Hz, by note) for the notes sounding now.
    void retune (const std::array<double, 128>& semitones);
    std::pair<float, float> tick (const Controls& c);
    int active() const;
};
} // namespace kavlegacy
