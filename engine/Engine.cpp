#include "Engine.h"
#include "Genes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kav
{
namespace
{
bool lanesAvailable()
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // an engine may be built before the library's own start-up code ran
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

// Note-on reset and pitch, shared by played notes and the audition voice.
void startVoice (Engine::Voice& v, int note, float velocity, int channel, std::uint64_t age)
{
    v = Engine::Voice{};
    v.note = note;
    v.channel = channel;
    v.held = true;
    v.velocity = velocity > 0.0f ? std::min (velocity, 1.0f) : 0.0f; // NaN counts as silent
    v.frequency = 440.0 * std::exp2 ((double)(note - 69) / 12.0);
    v.age = age;
    const std::uint32_t r = (std::uint32_t) (note + 1) * 747796405u + (std::uint32_t)age * 2891336453u;
    v.rng = r != 0 ? r : 1u;
}
} // namespace

Engine::Engine() : wideLanes (lanesAvailable()) { bend.fill (1.0f); }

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
    if (note < 0 || note > 127 || channel < 1 || channel > 16)
        return;

    restartFreePattern();
    legacy.noteOn (note, velocity, channel);

    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (v.note < 0)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        chosen = &voices[0];
        for (auto& v : voices)
            if (v.age < chosen->age)
                chosen = &v;
    }

    ++serial;
    startVoice (*chosen, note, velocity, channel, serial);
}

std::pair<float, float> Engine::tick (const Controls& c)
{
    mode = c.engine;
    if (mode == legacyEngine)
        return legacy.tick (c);

    auto smooth = [this] (float& value, float incoming) { value += (incoming - value) * controlCoef; };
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
    {
        targetGenome = genome (c);
        for (size_t i = 0; i < liveGenome.size(); ++i)
            liveGenome[i] += (targetGenome[i] - liveGenome[i]) * genomeCoef;
        coefficients();
    }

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
        auto retrigger = [this] (Voice& v)
        {
            if (v.note < 0 || !keyed (v))
                return;
            if (!step.slide)
            {
                v.level = 0.0f;
                v.stage = Voice::attack;
            }
            else if (v.stage == Voice::release)
            {
                v.stage = Voice::attack;
            }
        };
        for (auto& v : voices)
            retrigger (v);
        retrigger (preview);
    }

    vibratoPhase += 36.4424747816416 / sampleRate;
    if (vibratoPhase > 6.283185307179586)
        vibratoPhase -= 6.283185307179586;

    Voice* sounding[numVoices + 1];
    int slot[numVoices + 1];
    int count = 0;
    for (int i = 0; i <= numVoices; ++i)
    {
        Voice& v = i < numVoices ? voices[(size_t)i] : preview;
        if (v.note >= 0)
        {
            sounding[count] = &v;
            slot[count++] = i;
        }
    }
    float rendered[numVoices + 1];
    renderVoices (sounding, count, rendered);

    // Equal-power pan spread by note and gene 15; a voice that just ended adds its 0.
    std::uint32_t spreadBits;
    std::memcpy (&spreadBits, &liveGenome[gene::detune], sizeof spreadBits);
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        PanGains& pan = panGains[(size_t)slot[i]];
        const int note = sounding[i]->note;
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
    return {std::tanh (l * current.gain * 1.25f), std::tanh (rr * current.gain * 1.25f)};
}

void Engine::panic()
{
    legacy.reset();
    for (auto& v : voices)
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
    clock.lastStep = PatternClock::noStep;
    clock.hostLocked = false;
    clock.wasHostLocked = false;
    clock.hostTempo = false;
    step = PatternStep{};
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
    ++serial;
    startVoice (preview, 60, 0.75f, auditionChannel, serial);
    preview.frequency = 261.6255653005986;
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
