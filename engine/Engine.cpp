#include "Engine.h"
#include "Genes.h"
#include "VoiceDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kav
{
namespace
{
Engine::LanePath widestLanes()
{
    for (const auto path : {Engine::avx512Lanes, Engine::avx2Lanes})
        if (Engine::runs (path))
            return path;
    return Engine::baselineLanes;
}

// Note-on reset of the record, shared by played notes and the audition voice; returns the
// voice's noise seed. The frequency is the voice's base frequency, set here once per note.
std::uint32_t startVoice (Engine::Voice& v, int note, float velocity, int channel, std::uint64_t age, double frequency)
{
    v = Engine::Voice{};
    v.note = note;
    v.channel = channel;
    v.held = true;
    v.velocity = velocity > 0.0f ? std::min (velocity, 1.0f) : 0.0f; // NaN counts as silent
    v.frequency = frequency;
    v.age = age;
    const std::uint32_t r = (std::uint32_t) (note + 1) * 747796405u + (std::uint32_t)age * 2891336453u;
    return r != 0 ? r : 1u;
}
} // namespace

int Engine::Lanes::find (int voiceSlot) const
{
    for (int j = 0; j < count; ++j)
        if (slot[j] == voiceSlot)
            return j;
    return -1;
}

Engine::VoiceState Engine::Lanes::get (int j) const
{
    VoiceState s;
    s.stage = stage[j];
    s.level = level[j];
    s.patternRatio = patternRatio[j];
    s.phase = phase[j];
    s.detunePhase = detunePhase[j];
    s.modPhase = modPhase[j];
    s.subPhase = subPhase[j];
    s.ringPhase = ringPhase[j];
    s.feedback = feedback[j];
    for (size_t k = 0; k < 4; ++k)
        s.ladder[k] = ladder[k][j];
    for (size_t k = 0; k < 3; ++k)
        s.chordPhase[k] = chordPhase[k][j];
    s.rng = rng[j];
    for (size_t k = 0; k < 2; ++k)
        s.filter[k] = filter[k][j];
    for (size_t k = 0; k < 4; ++k)
        s.formant[k] = formant[k][j];
    return s;
}

void Engine::Lanes::set (int j, const VoiceState& s)
{
    stage[j] = s.stage;
    level[j] = s.level;
    patternRatio[j] = s.patternRatio;
    phase[j] = s.phase;
    detunePhase[j] = s.detunePhase;
    modPhase[j] = s.modPhase;
    subPhase[j] = s.subPhase;
    ringPhase[j] = s.ringPhase;
    feedback[j] = s.feedback;
    for (size_t k = 0; k < 4; ++k)
    {
        ladder[k][j] = s.ladder[k];
        ladderTanh[k][j] = dsp::tanhFast (s.ladder[k]);
    }
    for (size_t k = 0; k < 3; ++k)
        chordPhase[k][j] = s.chordPhase[k];
    rng[j] = s.rng;
    for (size_t k = 0; k < 2; ++k)
        filter[k][j] = s.filter[k];
    for (size_t k = 0; k < 4; ++k)
        formant[k][j] = s.formant[k];
    memoLevel[j] = memoMatter[j] = memoAccent[j] = memoCutoff[j] = memoCoefficient[j] = 0.0f;
    memoRate[j] = 0.0;
}

void Engine::Lanes::bind (int j, const Voice& v)
{
    note[j] = v.note;
    channel[j] = v.channel;
    velocity[j] = v.velocity;
    frequency[j] = v.frequency;
}

void Engine::Lanes::drop (int j)
{
    const int last = --count;
    if (j != last)
    {
        set (j, get (last));
        for (size_t k = 0; k < 4; ++k)
            ladderTanh[k][j] = ladderTanh[k][last];
        memoLevel[j] = memoLevel[last];
        memoMatter[j] = memoMatter[last];
        memoAccent[j] = memoAccent[last];
        memoCutoff[j] = memoCutoff[last];
        memoCoefficient[j] = memoCoefficient[last];
        memoRate[j] = memoRate[last];
        note[j] = note[last];
        channel[j] = channel[last];
        velocity[j] = velocity[last];
        frequency[j] = frequency[last];
        slot[j] = slot[last];
    }
    set (last, VoiceState{});
    bind (last, Voice{});
}

int Engine::slotOf (const Voice& v) const
{
    if (&v == &preview)
        return numVoices;
    for (int i = 0; i < numVoices; ++i)
        if (&v == &voices[(size_t)i])
            return i;
    return -1;
}

int Engine::laneFor (int voiceSlot)
{
    int j = lanes.find (voiceSlot);
    if (j < 0)
    {
        j = lanes.count++;
        lanes.slot[j] = voiceSlot;
        lanes.set (j, VoiceState{});
        lanes.bind (j, voiceAt (voiceSlot));
    }
    return j;
}

Engine::VoiceState Engine::state (const Voice& v) const
{
    const int j = lanes.find (slotOf (v));
    return j >= 0 ? lanes.get (j) : VoiceState{};
}

void Engine::setState (const Voice& v, const VoiceState& s)
{
    const int voiceSlot = slotOf (v);
    if (voiceSlot >= 0 && v.note >= 0)
        lanes.set (laneFor (voiceSlot), s);
}

void Engine::startVoice (int voiceSlot, int note, float velocity, int channel)
{
    ++serial;
    VoiceState s;
    s.rng = kav::startVoice (voiceAt (voiceSlot), note, velocity, channel, serial, tuning.frequency[(size_t)note]);
    const int j = laneFor (voiceSlot);
    lanes.set (j, s);
    lanes.bind (j, voiceAt (voiceSlot));
}

bool Engine::runs (LanePath path)
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // an engine may be built before the library's own start-up code ran
    switch (path)
    {
    case baselineLanes:
        return true;
    case avx2Lanes:
        return __builtin_cpu_supports ("avx2");
    case avx512Lanes:
        return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") &&
               __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512bw");
    }
    return false;
#else
    return path == baselineLanes;
#endif
}

Engine::Engine() : lanePath (widestLanes()) { bend.fill (1.0f); }

void Engine::prepare (double rate)
{
    const double r = std::clamp (rate, 8000.0, 192000.0);
    sampleRate = r;
    controlCoef = (float)(1.0 - std::exp (-1.0 / (0.018 * r)));
    genomeCoef = (float)(1.0 - std::exp (-32.0 / (0.022 * r)));
    legacy.prepare (r);
    effects.prepare (r);
    clock.sampleRate = r;
    panic();
}

void Engine::restartFreePattern()
{
    if (!anyHeld() && !clock.hostLocked)
    {
        clock.freePosition = 0.0;
        clock.lastStep = PatternClock::noStep;
    }
}

void Engine::noteOn (int note, float velocity, int channel)
{
    // A key the tuning leaves unmapped is silent: it neither sounds nor starts a pattern.
    if (note < 0 || note > 127 || channel < 1 || channel > 16 || !tuning.mapped[(size_t)note])
        return;

    restartFreePattern();
    legacy.noteOn (note, velocity, channel, (float)tuning.semitones[(size_t)note]);
    if (resting && !anySounding())
        serial = 0;

    int chosen = -1;
    for (int i = 0; i < numVoices && chosen < 0; ++i)
        if (voices[(size_t)i].note < 0)
            chosen = i;
    if (chosen < 0)
    {
        chosen = 0;
        for (int i = 1; i < numVoices; ++i)
            if (voices[(size_t)i].age < voices[(size_t)chosen].age)
                chosen = i;
    }
    startVoice (chosen, note, velocity, channel);
}

namespace
{
// One step of a glide. A step too small to move the value (a few steps from the target, or just above 0 once
// denormals flush) takes the target, so that a value gliding to 0 reaches it and what it switches on goes off.
inline float glide (float value, float target, float coef)
{
    const float next = value + (target - value) * coef;
    return next == value ? target : next;
}
} // namespace

std::pair<float, float> Engine::tick (const Controls& c)
{
    mode = c.engine;
    if (mode == legacyEngine)
        return legacy.tick (c);
    if (resting)
    {
        if (!anySounding())
        {
            restTicks (c, 1);
            return {0.0f, 0.0f};
        }
        wake (c);
    }

    auto smooth = [this] (float& value, float incoming) { value = glide (value, incoming, controlCoef); };
    smooth (current.matter, c.matter);
    smooth (current.alien, c.alien);
    smooth (current.motion, c.motion);
    smooth (current.bloom, c.bloom);
    smooth (current.space, c.space);
    smooth (current.gain, c.gain);
    smooth (current.resonator, c.resonator);
    smooth (current.shatter, c.shatter);
    smooth (current.halo, c.halo);
    smooth (current.weird, c.weird);
    smooth (current.acid, c.acid);
    smooth (current.vibrato, c.vibrato);
    current.chord = c.chord;

    // Wraps at 2^32, a multiple of 32, so the refresh cadence survives the overflow.
    const int r = refreshCounter;
    refreshCounter = (int)((std::uint32_t)r + 1u);
    if ((r & 31) == 0)
        refresh (c);

    const double g18 = liveGenome[gene::drift];
    driftPhase += 6.283185307179586 * (g18 * g18 * 7.5 + 0.08) / sampleRate;
    if (driftPhase > 6.283185307179586)
        driftPhase -= 6.283185307179586;
    tremoloPhase += 6.283185307179586 * (g18 * g18 * 7.5 + 0.08) * (g18 * 9.0 + 1.0) / sampleRate;
    while (tremoloPhase > 6.283185307179586)
        tremoloPhase -= 6.283185307179586;

    step = clock.tick (c);

    if (step.active && step.gate && step.trigger)
    {
        // A voice whose note was set by hand and has no lane yet joins below from the start.
        for (int j = 0; j < lanes.count; ++j)
        {
            const Voice& v = voiceAt (lanes.slot[j]);
            if (v.note < 0 || !keyed (v))
                continue;
            if (!step.slide)
            {
                lanes.level[j] = 0.0f;
                lanes.stage[j] = Voice::attack;
            }
            else if (lanes.stage[j] == Voice::release)
            {
                lanes.stage[j] = Voice::attack;
            }
        }
    }

    vibratoPhase += 36.4424747816416 / sampleRate;
    if (vibratoPhase > 6.283185307179586)
        vibratoPhase -= 6.283185307179586;

    // The sounding voices and their lanes. A record's note set or cleared by hand (as tests do)
    // takes the voice into the lanes or out of them here; the engine's own note events do it
    // as they happen.
    bool sounding[numVoices + 1];
    for (int i = 0; i <= numVoices; ++i)
        sounding[i] = voiceAt (i).note >= 0;
    for (int j = 0; j < lanes.count;)
        if (!sounding[lanes.slot[j]])
            lanes.drop (j);
        else
            ++j;
    if (lanes.count != std::count (std::begin (sounding), std::end (sounding), true))
        for (int i = 0; i <= numVoices; ++i)
            if (sounding[i])
                laneFor (i);
    Voice* list[Lanes::size];
    for (int j = 0; j < lanes.count; ++j)
        list[j] = &voiceAt (lanes.slot[j]);
    float rendered[numVoices + 1];
    renderLanes (lanes, list, rendered);

    // Equal-power pan spread by note and gene 15, in the voices' order; a voice that just ended
    // adds its 0.
    std::uint32_t spreadBits;
    std::memcpy (&spreadBits, &liveGenome[gene::detune], sizeof spreadBits);
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i <= numVoices; ++i)
    {
        if (!sounding[i])
            continue;
        PanGains& pan = panGains[(size_t)i];
        const int note = voiceAt (i).note;
        if (pan.note != note || pan.spreadBits != spreadBits)
        {
            const float p = 0.5f + 0.33f * std::sin (1.73f * (float)note + 5.3f * liveGenome[gene::detune]);
            pan = {note, spreadBits, std::sqrt (1.0f - p), std::sqrt (p)};
        }
        const float x = rendered[i];
        left += x * pan.left;
        right += x * pan.right;
    }

    const auto [l, rr] = effects.process (left, right, current, liveGenome);

    // Now and then while no voice sounds, a look at the tails: once nothing is left above restLevel, rest.
    // The comparisons count a NaN as quiet, so that a chain that went wrong is cleared too.
    quietTicks = lanes.count == 0 ? quietTicks + 1 : 0;
    if (quietTicks >= restScan)
    {
        quietTicks = 0;
        if (!(std::abs (l) > restLevel) && !(std::abs (rr) > restLevel) && effects.below (restLevel))
        {
            effects.clear();
            resting = true;
        }
    }
    return {std::tanh (l * current.gain * 1.25f), std::tanh (rr * current.gain * 1.25f)};
}

namespace
{
template <typename T> bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }
} // namespace

void Engine::refresh (const Controls& c)
{
    GenomeMemo& g = genomeMemo;
    if (!(g.valid && sameBits (g.x, c.x) && sameBits (g.y, c.y) && sameBits (g.depth, c.depth) &&
          sameBits (g.weird, c.weird) && g.seed == c.seed && sameBits (g.genes, c.genes)))
    {
        g.genome = genome (c);
        g.x = c.x;
        g.y = c.y;
        g.depth = c.depth;
        g.weird = c.weird;
        g.seed = c.seed;
        g.genes = c.genes;
        g.valid = true;
    }
    targetGenome = g.genome;
    for (size_t i = 0; i < liveGenome.size(); ++i)
        liveGenome[i] = glide (liveGenome[i], targetGenome[i], genomeCoef);

    const CoefficientMemo& m = coefficientMemo;
    if (!(m.valid && sameBits (m.genome, liveGenome) && sameBits (m.alien, current.alien) &&
          sameBits (m.motion, current.motion) && sameBits (m.bloom, current.bloom) &&
          sameBits (m.matter, current.matter) && sameBits (m.sampleRate, sampleRate)))
        coefficients();
}

bool Engine::anySounding() const
{
    bool any = preview.note >= 0;
    for (const Voice& v : voices)
        any |= v.note >= 0;
    return any;
}

void Engine::restTicks (const Controls& c, int n)
{
    // The clock runs on (the rhythm view shows its step); between the first and the last of the n ticks
    // only its position moves: the sample index, or a free-running pattern's position step by step.
    if (n > 1 && !clock.hostLocked && c.pattern >= 1 && c.pattern <= numPatterns)
    {
        clock.tick (c); // a new pattern starts its position afresh here
        const auto spb = (double)patterns[(size_t)(c.pattern - 1)].stepsPerBeat;
        const double bpm = clock.hostTempo ? clock.hostBpm : PatternClock::clampTempo ((double)c.tempo);
        const double inc = bpm * spb / (clock.sampleRate * 60.0);
        for (int k = 2; k < n; ++k)
            clock.freePosition += inc;
        clock.sampleIndex += (std::uint64_t) (n - 2);
    }
    else
    {
        clock.sampleIndex += (std::uint64_t) (n - 1);
    }
    step = clock.tick (c);
}

int Engine::skip (const Controls& c, int n)
{
    if (n <= 0 || !resting || c.engine == legacyEngine || anySounding())
        return 0;
    mode = c.engine;
    restTicks (c, n);
    return n;
}

void Engine::wake (const Controls& c)
{
    resting = false;
    quietTicks = 0;
    driftPhase = tremoloPhase = vibratoPhase = 0.0;
    clock.lastStep = PatternClock::noStep;
    current = c;
    liveGenome = targetGenome = genome (c);
    refreshCounter = 0;
    coefficients();
}

void Engine::panic()
{
    legacy.reset();
    for (auto& v : voices)
        v = Voice{};
    preview = Voice{};
    lanes = Lanes{};
    sustain.fill (false);
    bend.fill (1.0f);
    effects.clear();
    serial = 0;
    driftPhase = 0.0;
    tremoloPhase = 0.0;
    refreshCounter = 0;
    vibratoPhase = 0.0;
    clock.freePosition = 0.0;
    clock.sampleIndex = 0;
    clock.lastPattern = 0;
    clock.lastStep = PatternClock::noStep;
    clock.hostLocked = false;
    clock.wasHostLocked = false;
    clock.hostTempo = false;
    step = PatternStep{};
    resting = false;
    quietTicks = 0;
}

int Engine::active() const
{
    if (mode == legacyEngine)
        return legacy.active();
    return (int)std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.note >= 0; });
}

bool Engine::anyHeld() const
{
    auto sounding = [this] (const Voice& v) { return v.note >= 0 && keyed (v); };
    return std::any_of (voices.begin(), voices.end(), sounding) || sounding (preview);
}

void Engine::releaseNote (int note, int channel)
{
    if (channel < 1 || channel > 16)
        return;
    for (auto& v : voices)
        if (v.note == note && v.channel == channel)
            v.held = false;
    for (auto& v : legacy.voices)
        if (v.note == note && v.channel == channel)
            v.held = false;
}

void Engine::setSustain (int channel, bool down)
{
    if (channel < 1 || channel > 16)
        return;
    sustain[(size_t)(channel - 1)] = down;
    legacy.sustain[(size_t)(channel - 1)] = down;
}

void Engine::startAudition()
{
    restartFreePattern();
    if (resting && !anySounding())
        serial = 0;
    startVoice (numVoices, 60, 0.75f, auditionChannel);
}

void Engine::retune (const Tuning& t)
{
    tuning = t;
    for (auto& v : voices)
        if (v.note >= 0 && t.mapped[(size_t)v.note])
            v.frequency = t.frequency[(size_t)v.note];
    if (preview.note >= 0)
        preview.frequency = t.frequency[(size_t)preview.note];
    for (int j = 0; j < lanes.count; ++j)
        lanes.frequency[j] = voiceAt (lanes.slot[j]).frequency;
    legacy.retune (t.semitones);
}

void Engine::holdAudition (bool held)
{
    if (mode == legacyEngine)
        return;
    if (!held)
        preview.held = false;
    else if (!preview.held)
        startAudition();
}

void Engine::bendChannel (int i, float wheel, const Controls& c)
{
    if (c.pitchRoute != pitchToPitch)
    {
        legacy.bend[(size_t)i] = 0.0f;
        bend[(size_t)i] = 1.0f;
        return;
    }
    const float t = wheel * (float)c.bendRange * c.pitchDepth;
    // The first version never bent further than two semitones.
    legacy.bend[(size_t)i] = std::clamp (t, -2.0f, 2.0f);
    bend[(size_t)i] = std::exp2 (std::clamp (t, -48.0f, 48.0f) / 12.0f);
}

void Engine::snap (const Controls& c)
{
    mode = c.engine;
    current = c;
    liveGenome = genome (c);
    targetGenome = liveGenome;
    refreshCounter = 0;
    coefficients();
    legacy.controls = static_cast<const kavlegacy::Controls&> (c);
    legacy.liveGenome = kavlegacy::genome (c);
    legacy.refreshCounter = 0;
}
} // namespace kav
