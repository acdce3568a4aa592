#pragma once

#include "../genome/Controls.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace kav
{
struct Pattern
{
    const char* name;
    std::array<int, 16> steps; // semitones above the held note; restStep marks a rest
    std::uint16_t accentMask;
    std::uint16_t slideMask;
    int stepsPerBeat; // 4 sixteenths or 6 sixteenth triplets
};

constexpr int restStep = -99;
constexpr int numPatterns = 24;

// The held-note patterns; "pattern" value n >= 1 plays entry n - 1.
extern const std::array<Pattern, numPatterns> patterns;

struct PatternStep
{
    int index = -1;
    int semitones = 0;
    float accent = 1.0f;
    bool active = false;
    bool gate = true;
    bool trigger = false;
    bool slide = false;
};

// The host's timing as one block sees it, taken up at the block's start or again at a sample inside it.
struct HostTiming
{
    bool sync = false; // the player's "sync"
    bool bpmValid = false;
    bool ppqValid = false;
    bool playing = false;
    double bpm = 145.0;
    double ppq = 0.0;         // at the block's start
    float freeTempo = 145.0f; // the player's "tempo"
    double hostRate = 44100.0;
    int offset = 0; // the sample of the block the clock takes the host up at
    int blockLength = 0;
};

struct PatternClock
{
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min();

    double sampleRate = 48000.0;
    double freePosition = 0.0;
    double hostPpq = 0.0;
    double hostBpm = 145.0;
    double expectedPpq = 0.0;
    std::uint64_t sampleIndex = 0;
    int lastPattern = 0;
    std::int64_t lastStep = noStep;
    bool hostLocked = false;
    bool wasHostLocked = false;
    bool hostTempo = false;
    // The host's own tempo behind expectedPpq, and the minutes the prediction spans.
    double predictionBpm = 145.0;
    double predictionMinutes = 0.0;

    // Locks to a playing host (or lets go) and restarts the step where the host jumped or looped.
    void follow (const HostTiming& host);
    // The tempo the clock plays at, from a host's tempo or the "tempo" control.
    static double clampTempo (double bpm) { return std::clamp (bpm, 30.0, 300.0); }
    PatternStep tick (const Controls& c);
};
} // namespace kav
