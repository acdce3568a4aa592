#pragma once

// The current engine written a second time, for reading rather than speed: one small function
// per step, scalar, in the order the steps happen. The tests hold kav::Engine to it sample for
// sample. It shares with the engine only the sine and tanh primitives, the genome, the pattern
// clock, the tuning table and the control record; the first version's engine is not part of it.

#include "engine/PatternClock.h"
#include "engine/Tuning.h"
#include "genome/Controls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kavref
{
using Genome = std::array<float, 24>;

// Coefficients of a zero-delay-feedback state-variable filter.
struct Svf
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 1.0f;
};

struct Voice
{
    int note = -1;
    int channel = 1;
    int stage = 0; // 0 attack, 1 decay, 2 sustain, 3 release
    bool held = false;
    double frequency = 440.0;
    double phase = 0.0;
    double detunePhase = 0.0;
    double modPhase = 0.0;
    double subPhase = 0.0;
    double ringPhase = 0.0;
    float level = 0.0f;
    float velocity = 0.0f;
    float feedback = 0.0f;
    float patternRatio = 1.0f;
    std::array<float, 4> ladder{};
    std::array<double, 3> chordPhase{};
    std::uint32_t rng = 1;
    std::uint64_t age = 0;
    std::array<float, 2> filter{};
    std::array<float, 4> formant{};
};

struct DelayLine
{
    std::vector<float> buffer;
    std::size_t position = 0;
};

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

    void prepare (double rate);
    void clear();
    std::pair<float, float> process (float left, float right, const kav::Controls& c, const Genome& g);
    // Every value the chain holds is within ±limit (a NaN counts as within).
    bool within (float limit) const;

private:
    std::pair<float, float> shatter (float left, float right, const kav::Controls& c, const Genome& g);
    std::pair<float, float> resonator (float left, float right, const kav::Controls& c, const Genome& g);
    std::pair<float, float> echo (float left, float right, const kav::Controls& c, const Genome& g);
    std::pair<float, float> halo (float left, float right, const kav::Controls& c, const Genome& g);
};

struct Engine
{
    std::array<Voice, 12> voices{};
    Voice preview{};
    kav::Tuning tuning = kav::Tuning::standard();
    std::array<bool, 16> sustain{};
    std::array<float, 16> bend{};
    Effects effects;
    kav::PatternClock clock;
    kav::PatternStep step;
    double vibratoPhase = 0.0;
    kav::Controls current;
    Genome liveGenome{};
    Genome targetGenome{};
    double sampleRate = 48000.0;
    double driftPhase = 0.0;
    double tremoloPhase = 0.0; // radians; advances with the drift, so the tremolo never jumps at a drift wrap
    float controlCoef = 0.001f;
    float genomeCoef = 0.02f;
    float fmRatio = 1.0f, fmIndex = 0.0f, foldDrive = 1.0f, attackCoef = 1.0f, decayCoef = 1.0f, releaseMul = 1.0f,
          tremoloDepth = 0.0f, detuneRatio = 1.0f;
    Svf filter, formantLow, formantHigh;
    std::uint64_t serial = 0;
    int refreshCounter = 0;
    int mode = 1;
    // Rest: after 2048 ticks without a voice, if the chain and its output hold nothing above 1e-10, the
    // chain is cleared and every tick gives (0, 0) until a voice sounds, which wakes it as from a fresh start.
    bool resting = false;
    int voicelessTicks = 0;

    Engine();

    void noteOn (int note, float velocity, int channel);
    // Later notes and the sounding ones take the new table's pitches.
    void retune (const kav::Tuning& t);
    std::pair<float, float> tick (const kav::Controls& c);
    void panic();
    bool anyHeld() const;
    void coefficients();
    float render (Voice& v);

    // What the owner does: prepare for a rate, snap to a sound, release a note, audition.
    void prepare (double rate, const kav::Controls& c);
    void snap (const kav::Controls& c);
    void releaseNote (int note, int channel);
    void startAudition();

private:
    bool keyed (const Voice& v) const;
    void restartFreePattern();
    Voice& chooseVoice();

    // tick, step by step.
    void smoothControls (const kav::Controls& c);
    void refreshGenome (const kav::Controls& c);
    void advanceDrift();
    void advanceTremolo();
    void retriggerKeyedVoices();
    void advanceVibrato();
    std::pair<float, float> renderAndPan();
    bool anySounding() const;
    std::pair<float, float> restingTick (const kav::Controls& c);
    void lookAtTails (float left, float right);
    void wake (const kav::Controls& c);

    // render, step by step; the sub-sample steps are in the voice's source.
    bool keyState (Voice& v);
    void envelope (Voice& v) const;
    double pitch (Voice& v, bool gate) const;
    float acidCoefficient (const Voice& v) const;
    float subSample (Voice& v, double f, float envScale, float acidCoef);
    float output (const Voice& v, float sum) const;
};
} // namespace kavref
