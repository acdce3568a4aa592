// Note handling, the per-sample order of work, panic and the owner's operations.
#include "ReferenceEngine.h"

#include "genome/Genome.h"

#include <algorithm>
#include <cmath>

namespace kavref
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Note-on reset: a free voice, then the note's own fields.
void startVoice (Voice& v, int note, float velocity, int channel, std::uint64_t age, double frequency)
{
    v = Voice{};
    v.note = note;
    v.channel = channel;
    v.held = true;
    v.velocity = std::clamp (velocity, 0.0f, 1.0f);
    v.frequency = frequency;
    v.age = age;
    v.rng = (std::uint32_t) (note + 1) * 747796405u + (std::uint32_t)age * 2891336453u;
    if (v.rng == 0)
        v.rng = 1;
}
} // namespace

Engine::Engine() { bend.fill (1.0f); }

bool Engine::keyed (const Voice& v) const
{
    return v.held || (v.channel >= 1 && v.channel <= 16 && sustain[(std::size_t) (v.channel - 1)]);
}

bool Engine::anyHeld() const
{
    for (const Voice& v : voices)
        if (v.note != -1 && keyed (v))
            return true;
    return preview.note != -1 && keyed (preview);
}

void Engine::restartFreePattern()
{
    if (!anyHeld() && !clock.hostLocked)
    {
        clock.freePosition = 0.0;
        clock.lastStep = kav::PatternClock::noStep;
    }
}

// The first free voice; else the oldest note-on, the lowest index among equal ages.
Voice& Engine::chooseVoice()
{
    for (Voice& v : voices)
        if (v.note == -1)
            return v;
    Voice* oldest = &voices[0];
    for (Voice& v : voices)
        if (v.age < oldest->age)
            oldest = &v;
    return *oldest;
}

void Engine::noteOn (int note, float velocity, int channel)
{
    if (note < 0 || note > 127 || channel < 1 || channel > 16)
        return;
    if (!tuning.mapped[(std::size_t)note])
        return;
    restartFreePattern();
    if (resting && !anySounding())
        serial = 0;
    Voice& v = chooseVoice();
    serial += 1;
    startVoice (v, note, velocity, channel, serial, tuning.frequency[(std::size_t)note]);
}

void Engine::retune (const kav::Tuning& t)
{
    tuning = t;
    for (Voice& v : voices)
        if (v.note != -1 && t.mapped[(std::size_t)v.note])
            v.frequency = t.frequency[(std::size_t)v.note];
    if (preview.note != -1)
        preview.frequency = t.frequency[60];
}

std::pair<float, float> Engine::tick (const kav::Controls& c)
{
    mode = c.engine;
    if (resting && !anySounding())
        return restingTick (c);
    if (resting)
        wake (c);
    smoothControls (c);
    refreshGenome (c);
    advanceDrift();
    advanceTremolo();
    step = clock.tick (c);
    retriggerKeyedVoices();
    advanceVibrato();
    const auto [left, right] = renderAndPan();
    const auto [l, r] = effects.process (left, right, current, liveGenome);
    lookAtTails (l, r);
    return {tanhf (l * current.gain * 1.25f), tanhf (r * current.gain * 1.25f)};
}

bool Engine::anySounding() const
{
    for (const Voice& v : voices)
        if (v.note != -1)
            return true;
    return preview.note != -1;
}

// Only the clock runs.
std::pair<float, float> Engine::restingTick (const kav::Controls& c)
{
    step = clock.tick (c);
    return {0.0f, 0.0f};
}

void Engine::lookAtTails (float left, float right)
{
    voicelessTicks = anySounding() ? 0 : voicelessTicks + 1;
    if (voicelessTicks < 2048)
        return;
    voicelessTicks = 0;
    const float limit = 1e-10f;
    if (!(std::fabs (left) > limit) && !(std::fabs (right) > limit) && effects.within (limit))
    {
        effects.clear();
        resting = true;
    }
}

// As prepared and snapped afresh: phases 0, the controls and genome as they come, the pattern's step anew.
void Engine::wake (const kav::Controls& c)
{
    resting = false;
    voicelessTicks = 0;
    driftPhase = tremoloPhase = vibratoPhase = 0.0;
    clock.lastStep = kav::PatternClock::noStep;
    snap (c);
}

namespace
{
// One step towards the target; a step that no longer moves the value lands on the target.
float glide (float value, float target, float coef)
{
    const float next = value + (target - value) * coef;
    return next == value ? target : next;
}
} // namespace

void Engine::smoothControls (const kav::Controls& c)
{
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
}

// On the first tick after a reset and every 32nd after it, from the incoming record.
void Engine::refreshGenome (const kav::Controls& c)
{
    const int r = refreshCounter;
    refreshCounter += 1;
    if ((r & 31) != 0)
        return;
    targetGenome = kav::genome (c);
    for (std::size_t i = 0; i < 24; ++i)
        liveGenome[i] = glide (liveGenome[i], targetGenome[i], genomeCoef);
    coefficients();
}

void Engine::advanceDrift()
{
    const auto g18 = (double)liveGenome[18];
    driftPhase += twoPi * (g18 * g18 * 7.5 + 0.08) / sampleRate;
    if (driftPhase > twoPi)
        driftPhase -= twoPi;
}

// The drift's rate times (g18 × 9 + 1), on a phase of its own.
void Engine::advanceTremolo()
{
    const auto g18 = (double)liveGenome[18];
    tremoloPhase += twoPi * (g18 * g18 * 7.5 + 0.08) * (g18 * 9.0 + 1.0) / sampleRate;
    while (tremoloPhase > twoPi)
        tremoloPhase -= twoPi;
}

void Engine::retriggerKeyedVoices()
{
    if (!(step.active && step.gate && step.trigger))
        return;
    auto retrigger = [this] (Voice& v)
    {
        if (v.note == -1 || !keyed (v))
            return;
        if (!step.slide)
        {
            v.level = 0.0f;
            v.stage = 0;
        }
        else if (v.stage == 3)
        {
            v.stage = 0;
        }
    };
    for (Voice& v : voices)
        retrigger (v);
    retrigger (preview);
}

void Engine::advanceVibrato()
{
    vibratoPhase += 36.4424747816416 / sampleRate;
    if (vibratoPhase > twoPi)
        vibratoPhase -= twoPi;
}

// Each sounding voice, equal-power panned by its note and gene 15.
std::pair<float, float> Engine::renderAndPan()
{
    float left = 0.0f, right = 0.0f;
    auto add = [&] (Voice& v)
    {
        if (v.note == -1)
            return;
        const float x = render (v);
        const float p = 0.5f + 0.33f * sinf (1.73f * (float)v.note + 5.3f * liveGenome[15]);
        left += x * sqrtf (1.0f - p);
        right += x * sqrtf (p);
    };
    for (Voice& v : voices)
        add (v);
    add (preview);
    return {left, right};
}

void Engine::panic()
{
    for (Voice& v : voices)
        v = Voice{};
    preview = Voice{};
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
    clock.lastStep = kav::PatternClock::noStep;
    clock.hostLocked = false;
    clock.wasHostLocked = false;
    clock.hostTempo = false;
    step = kav::PatternStep{};
    resting = false;
    voicelessTicks = 0;
}

void Engine::prepare (double rate, const kav::Controls& c)
{
    const double r = std::clamp (rate, 8000.0, 192000.0);
    sampleRate = r;
    controlCoef = (float)(1.0 - std::exp (-1.0 / (0.018 * r)));
    genomeCoef = (float)(1.0 - std::exp (-32.0 / (0.022 * r)));
    effects.prepare (sampleRate);
    clock.sampleRate = r;
    clock.freePosition = 0.0;
    clock.sampleIndex = 0;
    clock.lastPattern = 0;
    clock.lastStep = kav::PatternClock::noStep;
    clock.hostLocked = clock.wasHostLocked = clock.hostTempo = false;
    panic();
    snap (c);
}

void Engine::snap (const kav::Controls& c)
{
    mode = c.engine;
    current = c;
    targetGenome = liveGenome = kav::genome (c);
    refreshCounter = 0;
    coefficients();
}

void Engine::releaseNote (int note, int channel)
{
    for (Voice& v : voices)
        if (v.note == note && v.channel == channel)
            v.held = false;
}

void Engine::startAudition()
{
    restartFreePattern();
    if (resting && !anySounding())
        serial = 0;
    serial += 1;
    startVoice (preview, 60, 0.75f, 17, serial, tuning.frequency[60]);
}
} // namespace kavref
