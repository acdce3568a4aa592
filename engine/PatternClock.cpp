#include "PatternClock.h"

#include <algorithm>
#include <cmath>

namespace kav
{
const std::array<Pattern, numPatterns> patterns{{
    Pattern{"Chrome 303", {0, 0, 12, 0, 3, 0, 7, 0, 10, 0, 12, 0, 7, 3, 0, 0}, 0x1111, 0x4404, 4},
    Pattern{"Goa Slide", {0, restStep, 0, 12, 0, 0, 10, 7, 3, restStep, 0, 0, 12, 7, 10, 0}, 0x4141, 0x3088, 4},
    Pattern{"Octave Razor", {0, 12, 0, 12, 0, 12, 7, 12, 0, 12, 0, 12, 10, 7, 12, 0}, 0x5555, 0xA080, 4},
    Pattern{"Spiral Acid", {0, 3, 7, 12, 10, 7, 3, 0, 0, 7, 10, 12, 15, 12, 7, 3}, 0x8889, 0x2444, 4},
    Pattern{"Rubber Neuron", {0, 0, restStep, 0, 7, 0, 0, 12, 0, restStep, 3, 0, 10, 0, 7, 0}, 0x4511, 0x8080, 4},
    Pattern{"Venom Steps", {0, 1, 0, 12, 0, 7, 6, 0, 0, 10, 0, 3, 12, 10, 7, 0}, 0x4249, 0x0848, 4},
    Pattern{"Liquid Triplets", {0, 0, 12, 0, 7, 0, 3, 0, 10, 0, 12, 7, 0, 3, 0, 0}, 0x9249, 0x2480, 6},
    Pattern{"Mind Coil", {0, restStep, 12, 0, 19, 0, 7, 0, restStep, 3, 10, 0, 12, 7, 3, 0}, 0x8421, 0x2828, 4},
    Pattern{"Rolling Entity", {0, 0, 0, 12, 0, 7, 0, 0, 3, 0, 10, 0, 0, 12, 7, 0}, 0x1111, 0x0000, 4},
    Pattern{"Forest Ticks", {0, restStep, 0, 7, 0, 3, restStep, 0, 12, 0, 7, 0, restStep, 10, 0, 3}, 0x8441, 0x0400, 4},
    Pattern{"Quantum Gallop", {0, 0, 12, 0, restStep, 0, 7, 0, 3, 0, restStep, 10, 0, 12, 7, 0}, 0x2929, 0x1020, 4},
    Pattern{"Psy Circuit", {0, 7, 0, 12, 0, 3, 10, 0, 12, 0, 7, 0, 3, 10, 0, 19}, 0x4141, 0x0088, 4},
    Pattern{"Triplet Prism", {0, 0, 7, 12, 0, 3, 0, 10, 0, 7, 12, 0, 3, 0, 19, 0}, 0x9249, 0x4100, 6},
    Pattern{"Insect Language", {0, 12, restStep, 7, 3, 0, 15, restStep, 10, 0, 12, 3, 0, 19, 7, 0}, 0x4849, 0x0200, 4},
    Pattern{"Fractal Engine", {0, 3, 0, 7, 0, 10, 12, 0, 7, 0, 15, 12, 3, 0, 19, 10}, 0x2491, 0x8820, 4},
    Pattern{
        "Darkprog Pulse", {0, restStep, 0, 0, 7, restStep, 0, 0, 3, restStep, 0, 10, 0, 0, 7, 0}, 0x1111, 0x0000, 4},
    Pattern{"Alien Morse",
            {0, restStep, 12, restStep, 0, 7, 0, restStep, 3, 0, restStep, 10, 12, restStep, 7, 0},
            0x4405,
            0x0040,
            4},
    Pattern{"Hyperdimensional", {0, 7, 12, 19, 0, 3, 10, 15, 0, 12, 7, 24, 19, 10, 3, 0}, 0x8889, 0xA200, 4},
    Pattern{"Synaptic Cascade", {0, 12, 7, 3, 0, 15, 10, 7, 0, 19, 12, 10, 7, 3, 12, 0}, 0x4249, 0x2140, 4},
    Pattern{"Warp Drive", {0, 0, 7, 0, 12, 0, 19, 0, 3, 0, 10, 0, 24, 19, 12, 7}, 0x5555, 0x1080, 4},
    Pattern{"Bioluminescent", {0, 3, 7, 10, 0, 7, 12, 15, 0, 10, 12, 19, 7, 3, 10, 0}, 0x8421, 0x0444, 4},
    Pattern{"Broken Euclid",
            {0, restStep, 7, 0, restStep, 12, 0, 3, restStep, 10, 0, restStep, 19, 7, 0, 12},
            0x1225,
            0x2000,
            4},
    Pattern{"Clockwork Shaman", {0, 0, 12, 7, 0, 3, 0, 10, 0, 7, 19, 0, 12, 3, 10, 0}, 0x9249, 0x0480, 6},
    Pattern{"Event Spiral", {0, 19, 0, 12, 3, 0, 24, 7, 0, 10, 15, 0, 19, 12, 7, 0}, 0xA449, 0x4242, 4},
}};

void PatternClock::follow (const HostTiming& host)
{
    wasHostLocked = hostLocked;
    hostLocked = host.sync && host.ppqValid && host.playing && host.bpmValid;
    hostTempo = host.sync && host.bpmValid;
    hostBpm = clampTempo (hostTempo ? host.bpm : (double)host.freeTempo);

    if (hostLocked)
    {
        // A host loop or jump shows up as a position the previous block did not predict. A host that ramps its
        // tempo moves by the tempo's integral, which misses the straight prediction by up to the tempo change
        // over that block; only a larger miss is a jump.
        const double tempoDrift = std::abs (host.bpm - predictionBpm) * predictionMinutes;
        if (!wasHostLocked || std::abs (host.ppq - expectedPpq) > 1e-6 + tempoDrift)
            lastStep = noStep;
        // Inside the block the clock runs on from the block's start at its own tempo and rate; taken up there,
        // it lands where it would have been, and a host's absurd tempo cannot throw it out of its range.
        hostPpq = host.offset > 0 ? host.ppq + host.offset * hostBpm / (sampleRate * 60.0) : host.ppq;
        // The host moves at its own tempo and rate, whatever the clock is clamped to.
        expectedPpq = host.ppq + host.bpm * host.blockLength / (host.hostRate * 60.0);
        predictionBpm = host.bpm;
        predictionMinutes = host.blockLength / (host.hostRate * 60.0);
        sampleIndex = 0;
    }
}

PatternStep PatternClock::tick (const Controls& c)
{
    if (c.pattern < 1 || c.pattern > numPatterns)
    {
        lastPattern = 0;
        ++sampleIndex;
        return {};
    }

    if (c.pattern != lastPattern && !hostLocked)
        freePosition = 0.0;

    const Pattern& p = patterns[(size_t)(c.pattern - 1)];
    const auto spb = (double)p.stepsPerBeat;
    const double bpm = hostTempo ? hostBpm : clampTempo ((double)c.tempo);
    const double inc = bpm * spb / (sampleRate * 60.0);

    double pos;
    if (hostLocked)
    {
        pos = spb * hostPpq + inc * (double)sampleIndex;
    }
    else
    {
        pos = freePosition;
        freePosition += inc;
    }
    ++sampleIndex;

    const auto stepAbs = (std::int64_t)std::floor (pos + 1e-9);
    const double frac = std::max (pos - (double)stepAbs, 0.0);
    const int s = (int)(stepAbs & 15);

    PatternStep out;
    out.index = s;
    out.active = true;
    out.slide = ((p.slideMask >> s) & 1) != 0;
    const double gateLength = out.slide ? 0.984999999 : (double)c.stepGate * 0.75 + 0.2 - 1e-9;
    out.trigger = stepAbs != lastStep || c.pattern != lastPattern;
    out.gate = frac < gateLength;
    out.semitones = p.steps[(size_t)s];
    if (out.semitones == restStep)
    {
        out.semitones = 0;
        out.gate = false;
    }
    out.accent = ((p.accentMask >> s) & 1) != 0 ? 1.0f : 0.67f;

    lastStep = stepAbs;
    lastPattern = c.pattern;
    return out;
}
} // namespace kav
