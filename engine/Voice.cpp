#include "Engine.h"
#include "VoiceDsp.h"

#include <algorithm>
#include <cmath>

namespace kav
{
namespace
{
// Frequency ratios of the chord rows "Minor", "Suspended" and "Dominant 7".
struct ChordRatios
{
    double ratio[3][3];
    ChordRatios()
    {
        constexpr int intervals[3][3] = {{3, 7, 12}, {5, 7, 12}, {4, 7, 10}};
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                ratio[row][k] = std::exp2 ((double)intervals[row][k] / 12.0);
    }
};
const ChordRatios chordRatios;

float oneMinusExp (double exponent) { return (float)(1.0 - std::exp (exponent)); }
} // namespace

void Engine::coefficients()
{
    const Genome& g = liveGenome;
    const float alien = current.alien, motion = current.motion, bloom = current.bloom, matter = current.matter;

    fmRatio = std::exp2 (g[4] * 5.0f - 1.0f);
    fmIndex = g[5] * g[5] * (alien * 19.0f + 4.0f);
    foldDrive = (alien * 7.0f + 1.0f) * g[6] + 1.0f;
    detuneRatio = std::exp2 ((g[15] * 0.25f + motion * 0.1f) / 12.0f);

    const float attackTime = (3.0f * (bloom * bloom) + 0.008f) * std::pow (g[11], 3.0f) + 0.001f;
    const float decayTime = 1.6f * (g[12] * g[12]) + 0.025f;
    const float releaseTime = (bloom * 3.4f + 0.12f) * (g[14] * g[14]) + 0.022f;
    attackCoef = oneMinusExp (-1.0 / ((double)attackTime * sampleRate));
    decayCoef = oneMinusExp (-1.0 / ((double)decayTime * sampleRate));
    releaseMul = (float)std::exp (-1.0 / ((double)releaseTime * sampleRate));

    const float cutoff = 65.0f * std::pow (240.0f, g[8]) * std::exp2 ((matter - 0.45f) * 3.2f);
    filter = dsp::svfSet (cutoff, 2.0f - 1.84f * std::clamp (g[9], 0.0f, 1.0f), sampleRate);
    formantLow = dsp::svfSet (220.0f + 1100.0f * g[10], 0.5648f, sampleRate);
    formantHigh = dsp::svfSet (850.0f + 2600.0f * g[10], 0.67519993f, sampleRate);

    tremoloDepth = (motion * 0.7f + 0.3f) * g[17];
}

float Engine::render (Voice& v)
{
    Voice* const one[1] = {&v};
    float out = 0.0f;
    renderVoices (one, 1, &out);
    return out;
}

// Renders several voices side by side: the per-voice work comes first, then every stage of
// the two sub-samples runs across all voices before the next, the sines and tanh two voices
// at a time, so that the long dependency chains of different voices overlap. Each voice's
// arithmetic is exactly that of rendering it alone.
void Engine::renderVoices (Voice* const* list, int count, float* out)
{
    using namespace dsp;
    const Genome& g = liveGenome;

    const float alien = current.alien, weird = current.weird, acid = current.acid;
    const int chord = current.chord;
    const double* chordRatio = chordRatios.ratio[std::clamp (chord, 1, 3) - 1];
    const double ringFactor = (double)(g[4] * 7.0f + 1.5f);
    const float detuneShare = g[15] * 0.45f;
    const float mixNorm = std::max (0.65f, g[0] + g[1] + g[2] + g[3] * 0.75f);
    const float subLevel = 1.0f - g[23];
    const float foldMix = (alien * 0.65f + 0.25f) * g[6];
    const float ringMix = (alien * 0.65f + 0.35f) * g[7];
    const float morph = 2.0f * g[23];
    const float formantMix = g[16] * 0.88f;
    const float ladderDrive = alien * 3.0f + 1.4f;
    const float ladderFeedback = g[9] * -3.75f;
    const float ladderGain = g[9] + 1.8f;
    const float tremolo = 1.0f - (std::sin ((float)tremoloPhase) * 0.5f + 0.5f) * tremoloDepth;
    const float accent = step.active ? step.accent : 1.0f;

    // Lane arrays hold an even number of entries; a spare last lane computes on zeros.
    constexpr int maxLanes = numVoices + 2;
    int n = 0;
    int outIndex[maxLanes];
    Voice* lane[maxLanes];
    double phase[maxLanes], detunePhase[maxLanes], modPhase[maxLanes] = {}, subPhase[maxLanes] = {},
                                                   ringPhase[maxLanes] = {};
    double chordPhase[3][maxLanes];
    double inc[maxLanes], incDetune[maxLanes], incMod[maxLanes], incSub[maxLanes], incRing[maxLanes];
    double incChord[3][maxLanes];
    float dtA[maxLanes], dtB[maxLanes], dtChord[3][maxLanes];
    float envScale[maxLanes], feedback[maxLanes];
    float filterState[2][maxLanes], formantState[4][maxLanes];
    std::uint32_t rng[maxLanes];
    float acidCoef[maxLanes] = {}, sum[maxLanes] = {};
    float ladder[4][maxLanes] = {}, ladderTanh[4][maxLanes] = {};
    double argument[maxLanes] = {}, sine[maxLanes], subSine[maxLanes], ringSine[maxLanes];
    float m[maxLanes], x[maxLanes] = {}, shaped[maxLanes] = {};

    for (int i = 0; i < count; ++i)
    {
        out[i] = 0.0f;
        Voice& v = *list[i];

        bool gate = true;
        if (keyed (v))
        {
            if (step.active && !step.gate)
                v.stage = 3; // released during a pattern rest, but kept alive for the next step
        }
        else
        {
            gate = false;
            v.stage = 3;
        }

        switch (v.stage)
        {
        case 0:
            v.level += (1.0f - v.level) * attackCoef;
            if (v.level > 0.992f)
                v.stage = 1;
            break;
        case 1:
            v.level += (g[13] - v.level) * decayCoef;
            if (std::fabs (v.level - g[13]) < 0.0001f)
                v.stage = 2;
            break;
        case 2:
            v.level += (g[13] - v.level) * 0.003f;
            break;
        default:
            v.level *= releaseMul;
            break;
        }

        if (!gate && !(v.level >= 2.5e-5f))
        {
            v.note = -1;
            continue;
        }

        // Pitch in double precision.
        const bool bendable = v.channel >= 1 && v.channel <= 16;
        double f = (bendable ? (double)bend[(size_t)(v.channel - 1)] : 1.0) * v.frequency;
        const double drift = 1.0 + sinRadians ((double)v.note + driftPhase) * (double)current.motion * 0.004;
        if (gate && step.active && step.gate)
        {
            const float target = std::exp2 ((float)step.semitones / 12.0f);
            v.patternRatio = step.slide ? v.patternRatio + (target - v.patternRatio) * 0.003f : target;
        }
        f = f * drift;
        if (step.active)
            f = f * (double)v.patternRatio;
        if (current.vibrato > 0.0f)
            f = f * std::exp2 (sinRadians (vibratoPhase) * (double)current.vibrato * 0.5 / 12.0);
        if (weird > 0.0f)
        {
            const double w = weird;
            f = f * (1.0 + sinRadians (v.modPhase * twoPi * 1.618 + (double)(g[10] * 7.0f)) * (w * w) * 0.14);
        }

        const int j = n++;
        outIndex[j] = i;
        lane[j] = &v;

        if (acid > 0.0f)
        {
            const float matter = current.matter;
            float fc = std::exp2 ((v.level - 0.15f) * 4.5f) * (matter * matter * 4200.0f + 70.0f) *
                       (step.accent * 0.45f + 0.7f);
            if (fc < 45.0f)
                fc = 45.0f;
            else
                fc = std::min ((float)(0.25 * sampleRate), fc);
            acidCoef[j] = oneMinusExp (-twoPi * (double)fc / (2.0 * sampleRate));
        }
        envScale[j] = v.level * 0.8f + 0.2f;

        inc[j] = std::min (0.22, f / (2.0 * sampleRate));
        incDetune[j] = std::min (0.24, inc[j] * (double)detuneRatio);
        incMod[j] = std::min (0.3, (double)fmRatio * inc[j]);
        incSub[j] = inc[j] * 0.5;
        incRing[j] = std::min (0.3, inc[j] * ringFactor);
        dtA[j] = (float)inc[j];
        dtB[j] = (float)incDetune[j];
        for (size_t k = 0; k < 3; ++k)
        {
            incChord[k][j] = std::min (0.3, chordRatio[k] * inc[j]);
            dtChord[k][j] = (float)incChord[k][j];
            chordPhase[k][j] = v.chordPhase[k];
        }

        phase[j] = v.phase;
        detunePhase[j] = v.detunePhase;
        modPhase[j] = v.modPhase;
        subPhase[j] = v.subPhase;
        ringPhase[j] = v.ringPhase;
        feedback[j] = v.feedback;
        rng[j] = v.rng;
        filterState[0][j] = v.filter[0];
        filterState[1][j] = v.filter[1];
        for (size_t k = 0; k < 4; ++k)
        {
            formantState[k][j] = v.formant[k];
            ladder[k][j] = v.ladder[k];
        }
    }
    if (n == 0)
        return;

    // Sines and tanh of every lane, two at a time.
    auto sinesOf = [n] (const double* turns, double* result)
    {
        for (int j = 0; j < n; j += 2)
        {
            const Pair s = sinTurns (Pair{turns[j], turns[j + 1]});
            result[j] = s[0];
            result[j + 1] = s[1];
        }
    };
    auto tanhOf = [n] (const float* in, float* result)
    {
        for (int j = 0; j < n; j += 2)
            tanhFloatPair (in + j, result + j);
    };

    // tanhf of each ladder state, carried from one sub-sample to the next.
    if (acid > 0.0f)
        for (size_t k = 0; k < 4; ++k)
            tanhOf (ladder[k], ladderTanh[k]);

    for (int sub = 0; sub < 2; ++sub)
    {
        for (int j = 0; j < n; ++j)
        {
            phase[j] = wrapCycle (phase[j] + inc[j]);
            detunePhase[j] = wrapCycle (detunePhase[j] + incDetune[j]);
            modPhase[j] = wrapCycle (modPhase[j] + incMod[j]);
            subPhase[j] = wrapCycle (subPhase[j] + incSub[j]);
            ringPhase[j] = wrapCycle (ringPhase[j] + incRing[j]);
        }

        sinesOf (modPhase, sine);
        for (int j = 0; j < n; ++j)
        {
            m[j] = (float)sine[j];
            const double a = twoPi * phase[j] + (double)(envScale[j] * fmIndex * m[j]);
            argument[j] = (weird > 0.0f ? a + (double)(weird * feedback[j] * 7.0f) : a) * inverseTwoPi;
        }
        sinesOf (argument, sine);

        for (int j = 0; j < n; ++j)
        {
            const auto y = (float)sine[j];
            feedback[j] = y;

            const auto tA = (float)phase[j], tB = (float)detunePhase[j];
            const float sawA = 2.0f * tA - 1.0f - blep (tA, dtA[j]);
            const float sawB = 2.0f * tB - 1.0f - blep (tB, dtB[j]);
            const float saw = sawA + (sawB - sawA) * detuneShare;
            const float pulse = pulseWave (tA, dtA[j], g[23]);

            std::uint32_t r = rng[j];
            r ^= r << 13;
            r ^= r >> 17;
            r ^= r << 5;
            rng[j] = r;
            const float noise = (float)(r & 0xFFFFFFu) / 8388607.5f - 1.0f;

            x[j] = (g[0] * y + g[1] * saw + g[2] * pulse + g[3] * noise * 0.75f) / mixNorm;
        }

        if (chord > 0)
        {
            float chordSum[maxLanes] = {};
            for (size_t k = 0; k < 3; ++k)
            {
                for (int j = 0; j < n; ++j)
                {
                    chordPhase[k][j] = wrapCycle (chordPhase[k][j] + incChord[k][j]);
                    const auto t = (float)chordPhase[k][j];
                    argument[j] = (twoPi * (double)t + (double)(fmIndex * 0.3f * m[j])) * inverseTwoPi;
                }
                sinesOf (argument, sine);
                for (int j = 0; j < n; ++j)
                {
                    const auto t = (float)chordPhase[k][j];
                    const float cs = 2.0f * t - 1.0f - blep (t, dtChord[k][j]);
                    const auto cv = (float)sine[j];
                    chordSum[j] += (cs * 0.65f + cv * 0.35f) / 3.0f;
                }
            }
            for (int j = 0; j < n; ++j)
                x[j] = x[j] * 0.48f + chordSum[j] * 0.52f;
        }

        sinesOf (subPhase, subSine);
        sinesOf (ringPhase, ringSine);
        for (int j = 0; j < n; ++j)
        {
            float s = x[j] + subLevel * (float)subSine[j] * 0.12f;
            s = s + (std::sin (s * foldDrive) - s) * foldMix;
            const auto ring = (float)ringSine[j];
            x[j] = s + (s * ring - s) * ringMix;
        }

        for (int j = 0; j < n; ++j)
        {
            const SvfOut main = svfTick (filter, filterState[0][j], filterState[1][j], x[j]);
            float o;
            if (morph < 1.0f)
            {
                o = main.low + (1.5f * main.band - main.low) * morph;
            }
            else
            {
                const float high = x[j] - filter.k * main.band - main.low;
                o = 1.5f * main.band + (0.7f * high - 1.5f * main.band) * (morph - 1.0f);
            }
            const float bandLow = svfTick (formantLow, formantState[0][j], formantState[1][j], x[j]).band;
            const float bandHigh = svfTick (formantHigh, formantState[2][j], formantState[3][j], x[j]).band;
            const float vowel = 1.4f * bandLow + 0.9f * bandHigh;
            shaped[j] = o + (vowel - o) * formantMix;
        }

        if (acid > 0.0f)
        {
            float in[maxLanes] = {}, t0[maxLanes];
            for (int j = 0; j < n; ++j)
                in[j] = x[j] * ladderDrive + ladderFeedback * ladder[3][j];
            tanhOf (in, t0);
            tanhOf (t0, t0);
            for (size_t k = 0; k < 4; ++k)
            {
                const float* drive = k == 0 ? t0 : ladderTanh[k - 1];
                for (int j = 0; j < n; ++j)
                    ladder[k][j] += (drive[j] - ladderTanh[k][j]) * acidCoef[j];
                // The last stage's tanh is needed only by the next sub-sample.
                if (k < 3 || sub == 0)
                    tanhOf (ladder[k], ladderTanh[k]);
            }
            for (int j = 0; j < n; ++j)
                shaped[j] = shaped[j] + (ladderGain * ladder[3][j] - shaped[j]) * acid;
        }

        float outTanh[maxLanes];
        for (int j = 0; j < n; ++j)
            shaped[j] = shaped[j] * 1.6f;
        tanhOf (shaped, outTanh);
        for (int j = 0; j < n; ++j)
            sum[j] += outTanh[j] * 0.5f;
    }

    for (int j = 0; j < n; ++j)
    {
        Voice& v = *lane[j];
        v.phase = phase[j];
        v.detunePhase = detunePhase[j];
        v.modPhase = modPhase[j];
        v.subPhase = subPhase[j];
        v.ringPhase = ringPhase[j];
        for (size_t k = 0; k < 3; ++k)
            v.chordPhase[k] = chordPhase[k][j];
        v.feedback = feedback[j];
        v.rng = rng[j];
        v.filter[0] = filterState[0][j];
        v.filter[1] = filterState[1][j];
        for (size_t k = 0; k < 4; ++k)
        {
            v.formant[k] = formantState[k][j];
            v.ladder[k] = ladder[k][j];
        }
        out[outIndex[j]] = v.level * sum[j] * v.velocity * tremolo * 0.15f * accent;
    }
}
} // namespace kav
