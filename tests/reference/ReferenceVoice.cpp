// One voice: the per-sound coefficients and the per-sample synthesis at twice the sample rate.
#include "ReferenceEngine.h"

#include "engine/VoiceDsp.h"

#include <algorithm>
#include <cmath>

namespace kavref
{
namespace
{
// Radians per cycle, in double precision; all phases are kept in cycles and are multiplied by this
// only at the point where a sine is taken.
constexpr double twoPi = 6.283185307179586;

// The engine's primitives: sin(2π·p) for a phase in cycles, sin(a) in radians, the voice's tanhf.
double sinOfCycle (double p) { return kav::dsp::sinCycle (p); }
double sinOfRadians (double a) { return kav::dsp::sinRadians (a); }
float voiceTanh (float x) { return kav::dsp::tanhFast (x); }

// Filter set for a frequency f (Hz) and damping k; the filters run at 2 × sampleRate.
Svf filterSet (float f, float k, double sampleRate)
{
    // The bilinear prewarp needs w = π·f, so that g = tan(π·f / (2·sampleRate)). Below 30 Hz a
    // fixed w is used, and above 0.4·sampleRate f is capped so the tangent stays well below its
    // pole. Example at 48 kHz with f = 1000: w/(96000) ≈ 0.03272, so g ≈ 0.03273.
    float w;
    if (f < 30.0f)
        w = 94.2477798461914f;
    else
        w = 3.1415927f * std::min ((float)(0.4 * sampleRate), f);
    const float g = tanf (w / (float)(2.0 * sampleRate));
    Svf s;
    // Precomputes the trapezoidal state-variable filter gains. k runs from 2, the most damping,
    // down toward 0 for sharper resonance.
    s.a1 = 1.0f / (1.0f + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    s.k = k;
    return s;
}

struct FilterOut
{
    float low, band;
};

// One step of the state-variable filter with two integrator states held by the caller. Both states
// are updated in place, so each filter instance needs its own pair, and the order of calls per
// sub-sample matters.
FilterOut filterStep (const Svf& s, float& ic1, float& ic2, float x)
{
    const float u = x - ic2;
    const float band = s.a1 * ic1 + s.a2 * u;
    const float low = ic2 + s.a2 * ic1 + s.a3 * u;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {low, band};
}

// The high-pass output is not stored; it is rebuilt from the input minus the damped band-pass and
// the low-pass.
float highPass (const Svf& s, float x, FilterOut o) { return x - s.k * o.band - o.low; }

// This polynomial correction smooths a unit step at the phase wrap. At t = 0 it gives -1 and rises
// to 0 at t = dt; from t = 1 - dt it climbs from 0 to +1 at t = 1. Phases more than dt away from a
// wrap get no correction.
float blep (float t, float dt)
{
    if (t < dt)
    {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

// Keeps the fractional part in [0, 1) even for negative input: -0.25 becomes 0.75.
double wrap (double p) { return p - std::floor (p); }

// Semitones above the played note of the chord rows "Minor", "Suspended", "Dominant 7".
constexpr int chordIntervals[3][3] = {{3, 7, 12}, {5, 7, 12}, {4, 7, 10}};

// Cycles per sub-sample of the voice's oscillators.
struct Increments
{
    double inc, detune, mod, sub, ring;
};

// The increments are in cycles per sub-sample because the oscillators run at twice the rate.
// Example: 440 Hz at 48 kHz gives 0.004583. Each caps a fast oscillator; at 8 kHz a 4 kHz note
// would need 0.25 but is held at 0.22.
Increments increments (double f, double sampleRate, float detuneRatio, float fmRatio, float g4)
{
    const double dt = f / (2.0 * sampleRate);
    Increments i;
    i.inc = std::min (0.22, dt);
    i.detune = std::min (0.24, i.inc * (double)detuneRatio);
    i.mod = std::min (0.3, (double)fmRatio * i.inc);
    i.sub = i.inc * 0.5;
    i.ring = std::min (0.3, i.inc * (double)(g4 * 7.0f + 1.5f));
    return i;
}

// Phases are advanced before they are read, so the first output of a voice already uses one
// increment.
void advancePhases (Voice& v, const Increments& i)
{
    v.phase = wrap (v.phase + i.inc);
    v.detunePhase = wrap (v.detunePhase + i.detune);
    v.modPhase = wrap (v.modPhase + i.mod);
    v.subPhase = wrap (v.subPhase + i.sub);
    v.ringPhase = wrap (v.ringPhase + i.ring);
}

// g15 crossfades toward the detuned saw and reaches at most 45 % of it.
float saws (const Voice& v, const Increments& i, float g15)
{
    const auto tA = (float)v.phase, dtA = (float)i.inc;
    const auto tB = (float)v.detunePhase, dtB = (float)i.detune;
    const float sawA = 2.0f * tA - 1.0f - blep (tA, dtA);
    const float sawB = 2.0f * tB - 1.0f - blep (tB, dtB);
    return sawA + (sawB - sawA) * (g15 * 0.45f);
}

float pulse (const Voice& v, const Increments& i, float g23)
{
    const auto tA = (float)v.phase, dtA = (float)i.inc;
    // The pulse width ranges from 0.14 at g23 = 0 to 0.79 at g23 = 1. The second blep is shifted
    // by pw so that it corrects the falling edge as well as the wrap.
    const float pw = g23 * 0.65f + 0.14f;
    return (tA < pw ? 1.0f : -1.0f) + blep (tA, dtA) - blep (fmodf (tA + 1.0f - pw, 1.0f), dtA);
}

float noise (Voice& v)
{
    // An in-place xorshift, so each voice's noise sequence depends only on its own rng state.
    v.rng ^= v.rng << 13;
    v.rng ^= v.rng >> 17;
    v.rng ^= v.rng << 5;
    // The low 24 bits, at most 16777215, are divided by 8388607.5 and then 1 is subtracted, which
    // maps the noise to [-1, 1].
    return (float)(v.rng & 0xFFFFFFu) / 8388607.5f - 1.0f;
}

float mix (const Genome& g, float y, float saw, float pulseValue, float n)
{
    // The weights are normalised by their sum, but the sum is floored at 0.65. Quiet mixes
    // therefore stay quiet, and all-zero weights give 0 rather than a division by zero.
    return (g[0] * y + g[1] * saw + g[2] * pulseValue + g[3] * n * 0.75f) /
           std::max (0.65f, g[0] + g[1] + g[2] + g[3] * 0.75f);
}

float chords (Voice& v, const Increments& i, int chord, float fmIndex, float m, float osc)
{
    // chord is 1–3 to pick a row, and min(…, 3) sends 4 to the last row. The caller only reaches
    // this when chord > 0.
    const int* intervals = chordIntervals[std::min (chord, 3) - 1];
    float chordSum = 0.0f;
    for (std::size_t k = 0; k < 3; ++k)
    {
        // Each interval becomes a frequency ratio, for example 7 semitones gives about 1.498. The
        // result is capped at 0.3 cycles per sub-sample like the other oscillators.
        const double incC = std::min (0.3, std::exp2 (intervals[k] / 12.0) * i.inc);
        v.chordPhase[k] = wrap (v.chordPhase[k] + incC);
        const auto t = (float)v.chordPhase[k];
        const float cs = 2.0f * t - 1.0f - blep (t, (float)incC);
        const auto cv = (float)sinOfRadians (twoPi * (double)t + (double)(fmIndex * 0.3f * m));
        chordSum += (cs * 0.65f + cv * 0.35f) / 3.0f;
    }
    return osc * 0.48f + chordSum * 0.52f;
}

float subOscillator (const Voice& v, float osc, float g23)
{
    return osc + (1.0f - g23) * (float)sinOfCycle (v.subPhase) * 0.12f;
}

float wavefolder (float x, float foldDrive, float alien, float g6)
{
    // The signal is blended from dry toward sin(x·foldDrive); the amount is zero when g6 is 0.
    return x + (sinf (x * foldDrive) - x) * ((alien * 0.65f + 0.25f) * g6);
}

float ringModulator (const Voice& v, float x, float alien, float g7)
{
    const auto r = (float)sinOfCycle (v.ringPhase);
    return x + (x * r - x) * ((alien * 0.65f + 0.35f) * g7);
}

// The main filter morphs low-pass → band-pass (×1.5) → high-pass (×0.7) with g23.
float mainFilter (Voice& v, const Svf& filter, float x, float g23)
{
    // The filter state is advanced on every call, including when only the low output is used, so
    // the state stays continuous across the morph.
    const FilterOut o = filterStep (filter, v.filter[0], v.filter[1], x);
    const float m2 = 2.0f * g23;
    // Worked values: g23 = 0 gives the low-pass, 0.5 gives 1.5·band and 1 gives 0.7·high.
    if (m2 < 1.0f)
        return o.low + (1.5f * o.band - o.low) * m2;
    const float high = highPass (filter, x, o);
    return 1.5f * o.band + (0.7f * high - 1.5f * o.band) * (m2 - 1.0f);
}

float formants (Voice& v, const Svf& low, const Svf& high, float x, float out, float g16)
{
    // The formants filter the pre-filter signal x, not out, and are then crossfaded in by up to 88
    // %.
    const float bandLow = filterStep (low, v.formant[0], v.formant[1], x).band;
    const float bandHigh = filterStep (high, v.formant[2], v.formant[3], x).band;
    const float f = 1.4f * bandLow + 0.9f * bandHigh;
    return out + (f - out) * (g16 * 0.88f);
}

float acidLadder (Voice& v, float x, float out, float acidCoef, float alien, float acid, float g9)
{
    float& s1 = v.ladder[0];
    float& s2 = v.ladder[1];
    float& s3 = v.ladder[2];
    float& s4 = v.ladder[3];
    // The negative feedback from the fourth stage grows with g9, and alien raises the drive.
    const float in = x * (alien * 3.0f + 1.4f) + g9 * (-3.75f) * s4;
    const float t0 = voiceTanh (voiceTanh (in));
    // Four tanh-saturated one-pole stages run in series; each stage reads the previous stage's
    // value as already updated in this call.
    s1 += (t0 - voiceTanh (s1)) * acidCoef;
    s2 += (voiceTanh (s1) - voiceTanh (s2)) * acidCoef;
    s3 += (voiceTanh (s2) - voiceTanh (s3)) * acidCoef;
    s4 += (voiceTanh (s3) - voiceTanh (s4)) * acidCoef;
    return out + ((g9 + 1.8f) * s4 - out) * acid;
}
} // namespace

void Engine::coefficients()
{
    const Genome& g = liveGenome;
    const float alien = current.alien, motion = current.motion, bloom = current.bloom, matter = current.matter;

    // Coefficients are derived once from the live genome and the current controls. render relies
    // on them being current.
    fmRatio = exp2f (g[4] * 5.0f - 1.0f);
    fmIndex = (g[5] * g[5]) * (alien * 19.0f + 4.0f);
    foldDrive = (alien * 7.0f + 1.0f) * g[6] + 1.0f;
    detuneRatio = exp2f ((g[15] * 0.25f + motion * 0.1f) / 12.0f);

    const float tA = (3.0f * (bloom * bloom) + 0.008f) * powf (g[11], 3.0f) + 0.001f;
    const float tD = 1.6f * (g[12] * g[12]) + 0.025f;
    // These are one-pole time constants in seconds at the plain sample rate, because the envelope
    // runs once per output sample. Example: the shortest attack, 0.001 s at 48 kHz, gives 1 -
    // e^(-1/48) ≈ 0.0206.
    attackCoef = (float)(1.0 - std::exp (-1.0 / ((double)tA * sampleRate)));
    decayCoef = (float)(1.0 - std::exp (-1.0 / ((double)tD * sampleRate)));

    const float tR = (bloom * 3.4f + 0.12f) * (g[14] * g[14]) + 0.022f;
    releaseMul = (float)std::exp (-1.0 / ((double)tR * sampleRate));

    // At matter = 0.45, the cutoff spans 65 Hz at g8 = 0 up to 15600 Hz at g8 = 1.
    const float fc = 65.0f * powf (240.0f, g[8]) * exp2f ((matter - 0.45f) * 3.2f);
    // The damping goes from 2 at g9 = 0 down to 0.16 at g9 = 1.
    filter = filterSet (fc, 2.0f - 1.84f * std::clamp (g[9], 0.0f, 1.0f), sampleRate);
    formantLow = filterSet (220.0f + 1100.0f * g[10], 0.5648f, sampleRate);
    formantHigh = filterSet (850.0f + 2600.0f * g[10], 0.67519993f, sampleRate);

    tremoloDepth = (motion * 0.7f + 0.3f) * g[17];
}

float Engine::render (Voice& v)
{
    const bool gate = keyState (v);
    envelope (v);
    // Written as !(level >= …) so that a NaN level also ends the voice. An ungated voice below
    // this floor has its note set to -1 and outputs 0.
    if (!gate && !(v.level >= 2.5e-5f))
    {
        v.note = -1;
        return 0.0f;
    }
    const double f = pitch (v, gate);
    const float acidCoef = acidCoefficient (v);
    const float envScale = v.level * 0.8f + 0.2f;
    float sum = 0.0f;
    // Two sub-samples are summed with no decimation filter, one for each step of the doubled rate.
    for (int sub = 0; sub < 2; ++sub)
        sum += subSample (v, f, envScale, acidCoef);
    return output (v, sum);
}

// Returns the gate; a keyed voice releases (but stays alive) in the silent part of a pattern step.
bool Engine::keyState (Voice& v)
{
    if (keyed (v))
    {
        // The stage is forced to release but true is still returned, so the pitch path keeps
        // treating the key as held.
        if (step.active && !step.gate)
            v.stage = 3;
        return true;
    }
    v.stage = 3;
    return false;
}

void Engine::envelope (Voice& v) const
{
    const float sustainLevel = liveGenome[13];
    switch (v.stage)
    {
    case 0:
        v.level += (1.0f - v.level) * attackCoef;
        // The attack approaches 1 asymptotically, so it hands over to decay at 0.992 rather than
        // at 1.
        if (v.level > 0.992f)
            v.stage = 1;
        break;
    case 1:
        v.level += (sustainLevel - v.level) * decayCoef;
        if (std::fabs (v.level - sustainLevel) < 0.0001f)
            v.stage = 2;
        break;
    case 2:
        v.level += (sustainLevel - v.level) * 0.003f;
        break;
    default:
        v.level *= releaseMul;
        break;
    }
}

// Frequency in Hz, double precision; moves the pattern ratio as a side effect.
double Engine::pitch (Voice& v, bool gate) const
{
    const bool hasChannel = v.channel >= 1 && v.channel <= 16;
    // Only channels 1–16 index bend; any other channel uses a ratio of 1.
    double f = (hasChannel ? (double)bend[(std::size_t) (v.channel - 1)] : 1.0) * v.frequency;

    const double drift = 1.0 + sinOfRadians ((double)v.note + driftPhase) * (double)current.motion * 0.004;

    if (gate && step.active && step.gate)
    {
        const float target = exp2f ((float)step.semitones / 12.0f);
        // When sliding, the ratio moves 0.3 % of the remaining gap on each call; otherwise it
        // jumps straight to the target.
        v.patternRatio = step.slide ? v.patternRatio + (target - v.patternRatio) * 0.003f : target;
    }

    f = f * drift;
    if (step.active)
        f = f * (double)v.patternRatio;

    if (current.vibrato > 0.0f)
        f = f * std::exp2 (sinOfRadians (vibratoPhase) * (double)current.vibrato * 0.5 / 12.0);

    if (current.weird > 0.0f)
    {
        const auto weird = (double)current.weird;
        f = f * (1.0 +
                 sinOfRadians (v.modPhase * twoPi * 1.618 + (double)(liveGenome[10] * 7.0f)) * (weird * weird) * 0.14);
    }
    return f;
}

float Engine::acidCoefficient (const Voice& v) const
{
    if (!(current.acid > 0.0f))
        return 0.0f;
    const float matter = current.matter;
    float fc = exp2f ((v.level - 0.15f) * 4.5f) * ((matter * matter) * 4200.0f + 70.0f) * (step.accent * 0.45f + 0.7f);
    // The cutoff is clamped to [45 Hz, sampleRate/4]. The coefficient is for the doubled rate.
    // Example: level 0.15, matter 0 and accent 0 give 70·0.7 = 49 Hz.
    if (fc < 45.0f)
        fc = 45.0f;
    else
        fc = std::min ((float)(0.25 * sampleRate), fc);
    return (float)(1.0 - std::exp (-twoPi * (double)fc / (2.0 * sampleRate)));
}

// One oversampled sub-sample: sources, chord, sub, folder, ring, filters, ladder, soft clip.
float Engine::subSample (Voice& v, double f, float envScale, float acidCoef)
{
    const Genome& g = liveGenome;
    const float alien = current.alien;

    const Increments i = increments (f, sampleRate, detuneRatio, fmRatio, g[4]);
    advancePhases (v, i);

    const auto m = (float)sinOfCycle (v.modPhase);
    const double a = twoPi * v.phase + (double)(envScale * fmIndex * m);
    float y;
    if (current.weird > 0.0f)
        y = (float)sinOfRadians (a + (double)(current.weird * v.feedback * 7.0f));
    else
        y = (float)sinOfRadians (a);
    // y is stored so that the next sub-sample can feed it back into the phase when weird > 0.
    v.feedback = y;

    const float saw = saws (v, i, g[15]);
    const float pulseValue = pulse (v, i, g[23]);
    const float n = noise (v);
    float osc = mix (g, y, saw, pulseValue, n);

    if (current.chord > 0)
        osc = chords (v, i, current.chord, fmIndex, m, osc);

    float x = subOscillator (v, osc, g[23]);
    x = wavefolder (x, foldDrive, alien, g[6]);
    x = ringModulator (v, x, alien, g[7]);

    float out = mainFilter (v, filter, x, g[23]);
    out = formants (v, formantLow, formantHigh, x, out, g[16]);
    if (current.acid > 0.0f)
        out = acidLadder (v, x, out, acidCoef, alien, current.acid, g[9]);

    // Soft clipping bounds each sub-sample to ±0.5, so the two-sample sum in render stays within
    // ±1.
    return voiceTanh (out * 1.6f) * 0.5f;
}

float Engine::output (const Voice& v, float sum) const
{
    // Tremolo scales the gain between 1 and 1 - tremoloDepth. Without an active step the accent
    // factor is 1.
    const float tremolo = 1.0f - (sinf ((float)tremoloPhase) * 0.5f + 0.5f) * tremoloDepth;
    const float accent = step.active ? step.accent : 1.0f;
    return v.level * sum * v.velocity * tremolo * 0.15f * accent;
}
} // namespace kavref
