#pragma once

#include "../genome/Genome.h"
#include "Effects.h"
#include "PatternClock.h"
#include "Tuning.h"
#include "legacy/LegacyEngine.h"

#include <array>
#include <cstdint>
#include <utility>

namespace kav
{
// Coefficients of a zero-delay-feedback state-variable filter.
struct Svf
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 1.0f;
};

// Twelve oversampled voices plus an audition voice, the pattern clock, the effect
// chain and the first version's engine; one stereo sample per tick.
struct Engine
{
    // A note as it was played: what note-on, note-off and a new tuning set.
    struct Voice
    {
        // Envelope stages; any value past sustain releases.
        enum Stage : int
        {
            attack = 0,
            decay = 1,
            sustain = 2,
            release = 3,
        };

        int note = -1;
        int channel = 1;
        bool held = false;
        // The base frequency in Hz, set at note-on: the one place a note's pitch enters the voice.
        double frequency = 440.0;
        float velocity = 0.0f;
        std::uint64_t age = 0;
    };

    // A voice's state as it sounds: its envelope stage and level, its pattern ratio, and the
    // signal state of its oscillators, filters, ladder and noise. The engine keeps the state of
    // its sounding voices in lanes (below); state() and setState() read and write one voice's
    // share, a free voice's state is this record's defaults.
    struct VoiceState
    {
        int stage = Voice::attack;
        float level = 0.0f;
        float patternRatio = 1.0f;
        double phase = 0.0;
        double detunePhase = 0.0;
        double modPhase = 0.0;
        double subPhase = 0.0;
        double ringPhase = 0.0;
        float feedback = 0.0f;
        std::array<float, 4> ladder{};
        std::array<double, 3> chordPhase{};
        std::uint32_t rng = 1;
        std::array<float, 2> filter{};
        std::array<float, 4> formant{};
    };

    // The state of the sounding voices, one lane per voice and one row per field, so that the
    // renderer's lane groups read and write it in place from sample to sample (Voice.cpp). Voices
    // join at note-on and leave when they end; the lanes stay packed from lane 0.
    struct alignas (64) Lanes
    {
        static constexpr int size = 16; // 13 voices, rounded up to whole groups of eight

        int stage[size]{};
        float level[size]{}, patternRatio[size]{};
        double phase[size]{}, detunePhase[size]{}, modPhase[size]{}, subPhase[size]{}, ringPhase[size]{};
        double chordPhase[3][size]{};
        float feedback[size]{};
        float ladder[4][size]{};
        float ladderTanh[4][size]{}; // the voice's tanh of each ladder state, kept with it
        std::uint32_t rng[size]{};
        float filter[2][size]{}, formant[4][size]{};
        // The acid coefficient, the inputs it was worked out from and the cutoff between; a
        // sample rate of 0 (never a real one) until it is first worked out.
        float memoLevel[size]{}, memoMatter[size]{}, memoAccent[size]{}, memoCutoff[size]{}, memoCoefficient[size]{};
        double memoRate[size]{};
        // The voice's note, channel, velocity and frequency, copied from its record when it joins
        // (and the frequency by a new tuning): read every sample without going to the record.
        int note[size]{}, channel[size]{};
        float velocity[size]{};
        double frequency[size]{};
        int slot[size]{}; // the voice in each lane: 0..11 for voices[0..11], 12 for the audition voice
        int count = 0;

        // The lane holding voice `slot`, or -1.
        int find (int voiceSlot) const;
        VoiceState get (int lane) const;
        // Sets the voice's state in lane `lane` (its acid coefficient to be worked out afresh).
        void set (int lane, const VoiceState& s);
        // Copies a voice record's note, channel, velocity and frequency into lane `lane`.
        void bind (int lane, const Voice& v);
        // Lane `lane` leaves: the last lane moves into its place and the vacated lane is cleared.
        void drop (int lane);
    };

    static constexpr int numVoices = 12;
    static constexpr int auditionChannel = 17;

    kavlegacy::Engine legacy;
    std::array<Voice, numVoices> voices{};
    Voice preview{};
    // The pitch of every note: twelve equal steps of A = 440 Hz until another tuning is given.
    Tuning tuning = Tuning::standard();
    Lanes lanes;
    std::array<bool, 16> sustain{};
    std::array<float, 16> bend{};
    Effects effects;
    PatternClock clock;
    PatternStep step;
    double vibratoPhase = 0.0;
    Controls current;
    Genome liveGenome{};
    Genome targetGenome{};
    double sampleRate = 48000.0;
    double driftPhase = 0.0;
    // Its own phase, so the tremolo runs on smoothly where the drift wraps.
    double tremoloPhase = 0.0;
    float controlCoef = 0.001f;
    float genomeCoef = 0.02f;
    float fmRatio = 1.0f, fmIndex = 0.0f, foldDrive = 1.0f, attackCoef = 1.0f, decayCoef = 1.0f, releaseMul = 1.0f,
          tremoloDepth = 0.0f, detuneRatio = 1.0f;
    Svf filter, formantLow, formantHigh;
    std::uint64_t serial = 0;
    int refreshCounter = 0;
    int mode = currentEngine;
    // At rest no voice sounds and every tail has decayed below restLevel: the effect chain is cleared to
    // exact zeros and skipped, each tick gives (0, 0), until a voice sounds again, which starts from the
    // state of a fresh start (phases at 0, controls and genome taken as they come, note ages from 1).
    bool resting = false;
    // -200 dBFS: inaudible after any gain.
    static constexpr float restLevel = 1e-10f;
    // Voiceless ticks between two looks at the tails.
    static constexpr int restScan = 2048;

    // How many voices share a vector: two on any x86-64, four with AVX2, eight with AVX-512. Every
    // path gives the same output bit for bit.
    enum LanePath : int
    {
        baselineLanes,
        avx2Lanes,
        avx512Lanes,
    };
    // The widest path this processor runs; a narrower one may be chosen (tests compare them).
    LanePath lanePath;
    static bool runs (LanePath path);

    Engine();

    // Sets the engine up for a sample rate (clamped to 8000..192000 Hz): smoothing rates, delay
    // lines, the pattern clock, then panic(). Allocates: not on the audio thread while it runs.
    void prepare (double sampleRate);
    void noteOn (int note, float velocity, int channel);
    std::pair<float, float> tick (const Controls& c);
    // At rest, n silent ticks at once (the same state as n ticks), returning n; otherwise 0 and nothing done.
    int skip (const Controls& c, int n);
    void panic();
    int active() const;
    bool anyHeld() const;
    void coefficients();
    // Renders one of the engine's voices alone (any other voice record from a free voice's state).
    float render (Voice& v);
    // Renders a voice record outside the engine with its own state.
    float render (Voice& v, VoiceState& s);
    // The signal state of one of the engine's voices; a free voice's (the defaults) when it has none.
    VoiceState state (const Voice& v) const;
    // Sets the signal state of one of the engine's sounding voices (a free voice has none to set).
    void setState (const Voice& v, const VoiceState& s);

    // Owner-side operations of the block processing.
    // Note-off in both engines; never reaches the audition voice. Channels outside 1..16 are ignored.
    void releaseNote (int note, int channel);
    // Sustain pedal of channel 1..16, in both engines.
    void setSustain (int channel, bool down);
    // Starts the audition voice (note 60 as the tuning has it, channel 17) from the beginning.
    void startAudition();
    // Holds the audition voice, starting it unless it is held already, or lets it go; the current engine only.
    void holdAudition (bool held);
    // Bends channel 0..15 by the pitch wheel's -1..1 where the wheel is routed to pitch, else leaves it straight.
    void bendChannel (int index, float wheel, const Controls& c);
    // The pattern step sounding, or -1 on the legacy engine, which has no pattern.
    int patternStep() const { return mode == legacyEngine ? -1 : step.index; }
    // A new tuning: later notes, and the notes sounding now (the audition voice too), play at its pitches.
    void retune (const Tuning& t);
    // Takes over a newly loaded sound at once instead of gliding into it.
    void snap (const Controls& c);

    // Held, or sustained by its channel's pedal.
    bool keyed (const Voice& v) const
    {
        return v.held || (v.channel >= 1 && v.channel <= 16 && sustain[(size_t)(v.channel - 1)]);
    }

private:
    // Pan gains of a voice, kept while its note and the spread gene stay the same.
    struct PanGains
    {
        int note = -2;
        std::uint32_t spreadBits = 0; // the gene's bits: an exact match, whatever the value
        float left = 0.0f, right = 0.0f;
    };
    std::array<PanGains, numVoices + 1> panGains{};
    int quietTicks = 0; // voiceless ticks since the last look at the tails

    // The genome's inputs at the last refresh and the genome they gave: the same bits give the same genome.
    struct GenomeMemo
    {
        bool valid = false;
        float x = 0.0f, y = 0.0f, depth = 0.0f, weird = 0.0f;
        int seed = 0;
        std::array<float, 24> genes{};
        Genome genome{};
    } genomeMemo;
    // What coefficients() last read: the same bits give the same coefficients.
    struct CoefficientMemo
    {
        bool valid = false;
        Genome genome{};
        float alien = 0.0f, motion = 0.0f, bloom = 0.0f, matter = 0.0f;
        double sampleRate = 0.0;
    } coefficientMemo;
    // The refresh's genome and coefficients, each worked out only where its inputs changed.
    void refresh (const Controls& c);

    bool anySounding() const;
    // n ticks at rest: only the pattern clock moves.
    void restTicks (const Controls& c, int n);
    // A voice sounds again after a rest: the state of a fresh start with the controls c.
    void wake (const Controls& c);

    // Renders every lane of `lanes`, lane j being the voice list[j], into out[lanes.slot[j]]
    // (0 for a voice that ends); the ended voices leave the lanes (Voice.cpp).
    void renderLanes (Lanes& lanes, Voice** list, float* out);
    // Slot 0..11 for voices[0..11], 12 for the audition voice; -1 for any other record.
    int slotOf (const Voice& v) const;
    Voice& voiceAt (int slot) { return slot < numVoices ? voices[(size_t)slot] : preview; }
    // A lane with a free voice's state for voice `slot`, its own if it has one.
    int laneFor (int slot);
    // Note-on reset of voice `slot` and its lane: the next serial as its age, the noise seed.
    void startVoice (int slot, int note, float velocity, int channel);
    // A free-running pattern starts again at step 0 with the first key.
    void restartFreePattern();
};
} // namespace kav
