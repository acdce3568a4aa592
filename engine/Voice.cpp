#include "Engine.h"
#include "Genes.h"
#include "LaneMath.h"
#include "VoiceDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <type_traits>
#include <utility>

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

// The wavefolder's sinf four lanes at a time (AVX2 lanes) where the library runs the variant
// that lanemath::sinf4 copies.
const bool vectorSine = lanemath::fmaSineAvailable();

float oneMinusExp (double exponent) { return (float)(1.0 - std::exp (exponent)); }

template <typename T> bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// The acid filter's coefficient from the envelope level, for lane j whose memo (the rows memo* of
// the lanes) does not hold it: its exponential only when the cutoff it comes from changes, as a
// level that moves by a hair mostly leaves the float cutoff as it was.
float acidCoefficient (Engine::Lanes& l, int j, float level, float matter, float accent, double sampleRate)
{
    float fc = std::exp2 ((level - 0.15f) * 4.5f) * (matter * matter * 4200.0f + 70.0f) * (accent * 0.45f + 0.7f);
    if (fc < 45.0f)
        fc = 45.0f;
    else
        fc = std::min ((float)(0.25 * sampleRate), fc);
    const bool sameCutoff = sameBits (l.memoCutoff[j], fc) && sameBits (l.memoRate[j], sampleRate);
    const float coefficient =
        sameCutoff ? l.memoCoefficient[j] : oneMinusExp (-dsp::twoPi * (double)fc / (2.0 * sampleRate));
    l.memoLevel[j] = level;
    l.memoMatter[j] = matter;
    l.memoAccent[j] = accent;
    l.memoRate[j] = sampleRate;
    l.memoCutoff[j] = fc;
    l.memoCoefficient[j] = coefficient;
    return coefficient;
}

// 0, 1, 2, ...: each lane's index, as lane groups.
alignas (64) constexpr std::int32_t laneIndex[Engine::Lanes::size] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                                      8, 9, 10, 11, 12, 13, 14, 15};

// Vector types for a group of W lanes: doubles, floats and integers of W elements each.
template <int W> struct LaneTypes;

template <> struct LaneTypes<2>
{
    using Doubles = double __attribute__ ((vector_size (16)));
    using DoubleBits = std::uint64_t __attribute__ ((vector_size (16)));
    using Longs = std::int64_t __attribute__ ((vector_size (16)));
    using Floats = float __attribute__ ((vector_size (8)));
    using Ints = std::int32_t __attribute__ ((vector_size (8)));
    using Uints = std::uint32_t __attribute__ ((vector_size (8)));
};

template <> struct LaneTypes<4>
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using DoubleBits = std::uint64_t __attribute__ ((vector_size (32)));
    using Longs = std::int64_t __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = std::int32_t __attribute__ ((vector_size (16)));
    using Uints = std::uint32_t __attribute__ ((vector_size (16)));
};

template <> struct LaneTypes<8>
{
    using Doubles = double __attribute__ ((vector_size (64)));
    using DoubleBits = std::uint64_t __attribute__ ((vector_size (64)));
    using Longs = std::int64_t __attribute__ ((vector_size (64)));
    using Floats = float __attribute__ ((vector_size (32)));
    using Ints = std::int32_t __attribute__ ((vector_size (32)));
    using Uints = std::uint32_t __attribute__ ((vector_size (32)));
};

// Up to 13 voices side by side in groups of W lanes, their state in the rows of Engine::Lanes,
// read and written there in place. A sample is rendered in stages: prepare steps each voice's
// envelope and takes its pitch inputs into its lane (a voice that ends leaves the lanes);
// oscillators, filters, the acid ladder and the output run both sub-samples, each step across
// every group before the next step, so the long dependency chains of different groups overlap;
// finish hands each voice its output. Each lane's arithmetic is exactly that of its voice
// rendered alone.
template <int W> struct VoiceLanes
{
    using Doubles = typename LaneTypes<W>::Doubles;
    using DoubleBits = typename LaneTypes<W>::DoubleBits;
    using Floats = typename LaneTypes<W>::Floats;
    using Ints = typename LaneTypes<W>::Ints;
    using Uints = typename LaneTypes<W>::Uints;
    using Longs = typename LaneTypes<W>::Longs;
    static constexpr int maxGroups = Engine::Lanes::size / W;
    static constexpr int maxLanes = Engine::Lanes::size;

    Engine::Lanes& state;
    Engine::Voice** voice; // the voice of each lane
    int count = 0, groups = 0;

    // The same for every lane in this sample.
    float sineLevel, sawLevel, pulseLevel, noiseLevel, mixNorm, detuneShare, pulseWidth, subLevel, foldDrive, foldMix,
        ringMix, morph, formantMix, ladderDrive, ladderFeedback, ladderGain, weird, chordFm, acid;
    bool chordOn, weirdOn, acidOn, stepActive, vibratoOn;
    bool foldMixIsZero; // +0 exactly
    double motion, vibratoRatio, weirdSquared, wobbleOffset, twoRate, detuneRatio, fmRatio, ringFactor;
    const double* chordRatio;
    Svf filter, formantLow, formantHigh;

    // The same for every voice in this sample: the envelope's, the pattern's and the output's
    // constants.
    float sustainLevel, attackCoef, decayCoef, releaseMul, fmIndex, matter, stepAccent, patternTarget, tremolo, accent;
    double driftPhase, sampleRate;
    bool patternRest, patternMoves, patternSlides; // a pattern's step: gate closed; open (ratios move); sliding

    // Per lane, for the sample: keyed (all ones where held or sustained), the voice's end (all ones
    // where it has just ended) and whether its acid coefficient is to be worked out afresh.
    Ints ended[maxGroups], fresh[maxGroups];
    bool anyEnded, anyFresh;
    unsigned heldLanes, sustainedChannels;
    const float* bendTable; // by channel 1..16
    // Per lane, the inputs of the pitch.
    Doubles basePitch[maxGroups];  // bend × frequency
    Doubles driftAngle[maxGroups]; // note + drift phase, radians
    Doubles patternRatio[maxGroups];
    Floats envFm[maxGroups]; // envelope scale × FM index
    Floats acidCoef[maxGroups];

    // Per lane, the sum of the sub-samples.
    Floats sum[maxGroups];

    // One lane group's signal state, taken from the rows of `state` for the sample and put back
    // after it: in registers (or the stack) meanwhile, where no store through a row can alias it.
    struct Carried
    {
        Doubles phase, detunePhase, modPhase, subPhase, ringPhase;
        Doubles chordPhase[3];
        Floats feedback;
        Uints rng;
        Floats filter[2], formant[4], ladder[4];
        Floats ladderTanh[4]; // tanhf of each ladder state, driving the next stage
    };
    // One lane group's increments, fixed for the sample.
    struct Steps
    {
        Doubles inc, incDetune, incMod, incSub, incRing;
        Doubles incChord[3];
        Floats dtA, dtB, dtChord[3];
    };
    // One lane group's values from one stage of a sub-sample to the next.
    struct Flow
    {
        Floats modSine; // the FM modulator, shared with the chord oscillators
        Floats x, shaped;
    };

    VoiceLanes (Engine::Lanes& lanes, Engine::Voice** list) : state (lanes), voice (list) {}
    // A row of Engine::Lanes as lane groups (the rows are aligned to 64 bytes).
    template <typename Group, typename Element> [[gnu::always_inline]] static Group* rows (Element* row)
    {
        return reinterpret_cast<Group*> (row);
    }

    // The sample's constants, and each lane's key state and bend from its voice's record.
    void prepare (const Engine& e);
    // Key state, envelope, end and the inputs of the pitch of every lane, as each voice alone
    // would step them; a lane past the last voice gets inputs that leave it still (its state is a
    // cleared lane's).
    template <int G> void stepVoices();
    // The voices that end leave the lanes (out = 0 for them), the last lane taking each one's
    // place; the acid coefficients the memos do not hold are worked out.
    void settle (float* out);

    template <int G> void load (Carried (&c)[G]);
    template <int G> void store (const Carried (&c)[G]);
    template <int G> void pitch (const Carried (&c)[G], Steps (&st)[G]);
    // The oscillators of a sub-sample; between their stages, the steps 0 to 5 of `between` (the
    // previous sub-sample's ladder, or nothing), so that its long chain runs beside them.
    template <int G, typename Between>
    void oscillators (Carried (&c)[G], const Steps (&st)[G], Flow (&f)[G], Between& between);
    template <int G> void filters (Carried (&c)[G], Flow (&f)[G]);
    // The acid ladder of one sub-sample in six steps, each one tanh deep on every group, and its mix.
    template <int G> struct Ladder
    {
        VoiceLanes& lanes;
        Carried (&c)[G];
        Flow (&f)[G];
        Floats drive[G];
        template <int step> void run();
        void mix();
    };
    // Nothing to run between the oscillators' stages.
    struct Nothing
    {
        template <int step> void run() {}
    };
    template <int G> void output (const Flow (&f)[G], Floats (&total)[G]);
    template <int G> void foldSines (Floats (&folded)[G]);
    // The sub-samples of G lane groups, G known at compile time.
    template <int G> void renderGroups();
    // f (std::integral_constant<int, groups>()) for groups = 1 .. maxGroups, so that every
    // stage's loops have a fixed length.
    template <typename F, int... I> [[gnu::always_inline]] void dispatchGroups (F&& f, std::integer_sequence<int, I...>)
    {
        (void)((groups == I + 1 ? (f (std::integral_constant<int, I + 1>()), true) : false) || ...);
    }
    template <typename F> [[gnu::always_inline]] void forGroups (F&& f)
    {
        dispatchGroups (f, std::make_integer_sequence<int, maxGroups>{});
    }

    // Each voice's output into out[its slot].
    void finish (float* out);
    // All of a sample on these lanes.
    [[gnu::always_inline]] void run (float* out)
    {
        groups = (count + W - 1) / W;
        if (groups == 0)
            return;
        forGroups ([this](auto g) __attribute__ ((always_inline)) { stepVoices<decltype (g)::value>(); });
        settle (out);
        if (count == 0)
            return;
        forGroups ([this](auto g) __attribute__ ((always_inline)) { renderGroups<decltype (g)::value>(); });
        finish (out);
    }

    [[gnu::always_inline]] static void sinesOf (const Doubles& turns, Doubles& result)
    {
        dsp::sinTurns<Doubles, DoubleBits> (turns, result);
    }
    // Floats to doubles and back, lane by lane (rounded to nearest on the way back). With AVX and
    // AVX-512 the single 256- and 512-bit instructions, which GCC 12 does not pick for a widening
    // conversion by itself; the builtins (not the intrinsics' wrapper functions) so that they are
    // expanded only where these helpers are inlined, into the AVX2 and AVX-512 functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the builtins' wide values never leave the AVX2 and AVX-512 functions
    [[gnu::always_inline]] static void widen (const Floats& f, Doubles& d)
    {
        if constexpr (W == 8)
            d = (Doubles)__builtin_ia32_cvtps2pd512_mask ((__v8sf)f, (__v8df)Doubles{}, (__mmask8)-1,
                                                          _MM_FROUND_CUR_DIRECTION);
        else if constexpr (W == 4)
            d = (Doubles)__builtin_ia32_cvtps2pd256 ((__v4sf)f);
        else
            d = __builtin_convertvector(f, Doubles);
    }
    [[gnu::always_inline]] static void widenIntegers (const Ints& i, Doubles& d)
    {
        if constexpr (W == 8)
            d = (Doubles)__builtin_ia32_cvtdq2pd512_mask ((__v8si)i, (__v8df)Doubles{}, (__mmask8)-1);
        else if constexpr (W == 4)
            d = (Doubles)__builtin_ia32_cvtdq2pd256 ((__v4si)i);
        else
            d = __builtin_convertvector(i, Doubles);
    }
    [[gnu::always_inline]] static void narrow (const Doubles& d, Floats& f)
    {
        if constexpr (W == 8)
            f = (Floats)__builtin_ia32_cvtpd2ps512_mask ((__v8df)d, (__v8sf)Floats{}, (__mmask8)-1,
                                                         _MM_FROUND_CUR_DIRECTION);
        else if constexpr (W == 4)
            f = (Floats)__builtin_ia32_cvtpd2ps256 ((__v4df)d);
        else
            f = __builtin_convertvector(d, Floats);
    }
#pragma GCC diagnostic pop
    [[gnu::always_inline]] static void tanhOf (const Floats& in, Floats& result)
    {
        Doubles wide, t;
        widen (in, wide);
        dsp::tanhLanes<Doubles, DoubleBits> (wide, t);
        narrow (t, result);
    }
    // Every element of a comparison's mask true; any element true. Mask is a vector of W 32- or
    // 64-bit integers, each all ones or all zeros. On the wide lanes one instruction takes the
    // elements' top bits (a mask of W bits), where copying the words out would take a dozen.
    template <typename Mask> [[gnu::always_inline]] static bool all (const Mask& mask)
    {
        if constexpr (W >= 4)
            return topBits (mask) == (1 << W) - 1;
        std::uint64_t words[sizeof (Mask) / 8];
        std::memcpy (words, &mask, sizeof mask);
        std::uint64_t every = ~std::uint64_t{0};
        for (std::uint64_t word : words)
            every &= word;
        return every == ~std::uint64_t{0};
    }
    template <typename Mask> [[gnu::always_inline]] static bool any (const Mask& mask)
    {
        if constexpr (W >= 4)
            return topBits (mask) != 0;
        std::uint64_t words[sizeof (Mask) / 8];
        std::memcpy (words, &mask, sizeof mask);
        std::uint64_t some = 0;
        for (std::uint64_t word : words)
            some |= word;
        return some != 0;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the builtins' wide values never leave the AVX2 and AVX-512 functions
    template <typename Mask> [[gnu::always_inline]] static int topBits (const Mask& mask)
    {
        if constexpr (sizeof (Mask) == 64)
            return __builtin_ia32_cvtq2mask512 ((__v8di)mask);
        else if constexpr (sizeof (Mask) == 32 && W == 8)
            return __builtin_ia32_movmskps256 ((__v8sf)mask);
        else if constexpr (sizeof (Mask) == 32)
            return __builtin_ia32_movmskpd256 ((__v4df)mask);
        else
            return __builtin_ia32_movmskps ((__v4sf)mask);
    }
#pragma GCC diagnostic pop
    // Lane j of a row of lane groups, as a plain element.
    template <typename Group> [[gnu::always_inline]] static auto& lane (Group* row, int j)
    {
        using Element = std::remove_reference_t<decltype (row[0][0])>;
        return reinterpret_cast<Element*> (row)[j];
    }
    // The bend of channel index + 1 on every lane, index 0..15.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the builtin's wide values never leave the AVX-512 function
    [[gnu::always_inline]] void channelBends (const Ints& index, Floats& result) const
    {
        if constexpr (W == 8)
        {
            Floats low, high;
            std::memcpy (&low, bendTable, sizeof low);
            std::memcpy (&high, bendTable + 8, sizeof high);
            result =
                (Floats)__builtin_ia32_vpermt2varps256_mask ((__v8si)index, (__v8sf)low, (__v8sf)high, (__mmask8)-1);
        }
        else
        {
            for (int i = 0; i < W; ++i)
                result[i] = bendTable[index[i]];
        }
    }
#pragma GCC diagnostic pop
    // std::min (limit, value) on every lane, which takes the limit for a NaN.
    [[gnu::always_inline]] static void capAt (double limit, const Doubles& value, Doubles& result)
    {
        dsp::lesserOf (value, Doubles{} + limit, result);
    }
    // Every lane within [0, 2).
    [[gnu::always_inline]] static bool withinTwoCycles (const Doubles& p)
    {
        // Eight-wide comparisons as masks of bits: GCC 12 would build their vector form element by element.
        if constexpr (W == 8)
            return (__builtin_ia32_cmppd512_mask ((__v8df)p, (__v8df)(Doubles{} + 0.0), _CMP_GE_OS, (__mmask8)-1,
                                                  _MM_FROUND_CUR_DIRECTION) &
                    __builtin_ia32_cmppd512_mask ((__v8df)p, (__v8df)(Doubles{} + 2.0), _CMP_LT_OS, (__mmask8)-1,
                                                  _MM_FROUND_CUR_DIRECTION)) == 0xff;
        else
            return all ((p >= 0.0) & (p < 2.0));
    }
    // dsp::wrapCycle (phase + inc) on every lane.
    [[gnu::always_inline]] static void advance (Doubles& phase, const Doubles& inc)
    {
        const Doubles p = phase + inc;
        phase = p >= 1.0 ? p - 1.0 : p;
        if (!withinTwoCycles (p))
            for (int i = 0; i < W; ++i)
                phase[i] = dsp::wrapCycle (p[i]);
    }
    // dsp::svfTick on every lane.
    [[gnu::always_inline]] static void svfTick (const Svf& set, Floats& ic1, Floats& ic2, const Floats& in,
                                                Floats& band, Floats& low)
    {
        const Floats u = in - ic2;
        band = set.a1 * ic1 + set.a2 * u;
        low = ic2 + set.a2 * ic1 + set.a3 * u;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
    }
    // dsp::blep on every lane.
    [[gnu::always_inline]] static void blep (const Floats& t, const Floats& dt, Floats& result)
    {
        // Away from both edges in every lane (the usual case) the residual is 0.
        if (!any ((t < dt) | (t > 1.0f - dt)))
        {
            result = Floats{};
            return;
        }
        const Floats u = (t < dt ? t : t - 1.0f) / dt;
        const Floats rise = 2.0f * u - u * u - 1.0f;
        const Floats fall = u * u + 2.0f * u + 1.0f;
        result = t < dt ? rise : (t > 1.0f - dt ? fall : Floats{});
    }
};

template <int W> void VoiceLanes<W>::prepare (const Engine& e)
{
    const Genome& g = e.liveGenome;
    const Controls& c = e.current;
    sineLevel = g[gene::sineLevel];
    sawLevel = g[gene::sawLevel];
    pulseLevel = g[gene::pulseLevel];
    noiseLevel = g[gene::noiseLevel];
    mixNorm =
        std::max (0.65f, g[gene::sineLevel] + g[gene::sawLevel] + g[gene::pulseLevel] + g[gene::noiseLevel] * 0.75f);
    detuneShare = g[gene::detune] * 0.45f;
    pulseWidth = g[gene::shape] * 0.65f + 0.14f;
    subLevel = 1.0f - g[gene::shape];
    foldDrive = e.foldDrive;
    foldMix = (c.alien * 0.65f + 0.25f) * g[gene::fold];
    foldMixIsZero = sameBits (foldMix, 0.0f);
    ringMix = (c.alien * 0.65f + 0.35f) * g[gene::ring];
    morph = 2.0f * g[gene::shape];
    formantMix = g[gene::vowel] * 0.88f;
    ladderDrive = c.alien * 3.0f + 1.4f;
    ladderFeedback = g[gene::resonance] * -3.75f;
    ladderGain = g[gene::resonance] + 1.8f;
    weird = c.weird;
    weirdOn = c.weird > 0.0f;
    acid = c.acid;
    acidOn = c.acid > 0.0f;
    chordOn = c.chord > 0;
    chordFm = e.fmIndex * 0.3f;
    filter = e.filter;
    formantLow = e.formantLow;
    formantHigh = e.formantHigh;

    stepActive = e.step.active;
    motion = (double)c.motion;
    // The vibrato is the same for every voice.
    vibratoOn = c.vibrato > 0.0f;
    vibratoRatio = vibratoOn ? std::exp2 (dsp::sinRadians (e.vibratoPhase) * (double)c.vibrato * 0.5 / 12.0) : 1.0;
    const double w = weird;
    weirdSquared = w * w;
    wobbleOffset = (double)(g[gene::formant] * 7.0f);
    twoRate = 2.0 * e.sampleRate;
    detuneRatio = (double)e.detuneRatio;
    fmRatio = (double)e.fmRatio;
    ringFactor = (double)(g[gene::fmRatio] * 7.0f + 1.5f);
    chordRatio = chordRatios.ratio[std::clamp (c.chord, 1, 3) - 1];

    sustainLevel = g[gene::sustain];
    attackCoef = e.attackCoef;
    decayCoef = e.decayCoef;
    releaseMul = e.releaseMul;
    fmIndex = e.fmIndex;
    matter = c.matter;
    const PatternStep& step = e.step;
    stepAccent = step.accent;
    patternRest = step.active && !step.gate;
    patternMoves = step.active && step.gate;
    patternSlides = step.slide;
    patternTarget = patternMoves ? std::exp2 ((float)step.semitones / 12.0f) : 1.0f;
    driftPhase = e.driftPhase;
    sampleRate = e.sampleRate;
    tremolo = 1.0f - (std::sin ((float)e.tremoloPhase) * 0.5f + 0.5f) * e.tremoloDepth;
    accent = step.active ? step.accent : 1.0f;

    // Which voices are held (a bit per lane) and which channels sustained (a bit per channel);
    // the channels' bends.
    count = state.count;
    heldLanes = 0;
    for (int j = 0; j < count; ++j)
        heldLanes |= (unsigned)voice[j]->held << j;
    sustainedChannels = 0;
    for (unsigned i = 0; i < 16; ++i)
        sustainedChannels |= (unsigned)e.sustain[i] << i;
    bendTable = e.bend.data();
}

template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::stepVoices()
{
    constexpr int attack = Engine::Voice::attack, decay = Engine::Voice::decay, sustain = Engine::Voice::sustain,
                  release = Engine::Voice::release;
    Engine::Lanes& l = state;
    anyEnded = anyFresh = false;
    for (int g = 0; g < G; ++g)
    {
        const Ints index = rows<const Ints> (laneIndex)[g];
        const Ints live = index < count;

        // Keyed: held, or sustained by its channel's pedal (a channel 1..16).
        const Ints channel = rows<Ints> (l.channel)[g] - 1;
        const Ints onChannel = (Uints)channel < 16u;
        const Ints isHeld = (((Ints{} + (int)heldLanes) >> index) & 1) != 0;
        const Ints pedal = onChannel & ((((Ints{} + (int)sustainedChannels) >> (channel & 15)) & 1) != 0);
        // Key state: a voice no longer keyed releases, and a keyed one during a pattern's rest.
        const Ints gate = live & (isHeld | pedal);
        const Ints before = rows<Ints> (l.stage)[g];
        const Ints releasing = patternRest ? live : live & ~gate;
        Ints stage = releasing ? Ints{} + release : before;

        // Envelope: each stage's step worked out on every lane, the lane's own stage chosen.
        const Floats level = rows<Floats> (l.level)[g];
        const Ints inAttack = stage == attack, inDecay = stage == decay, inSustain = stage == sustain;
        const Floats attacked = level + (1.0f - level) * attackCoef;
        const Floats decayed = level + (sustainLevel - level) * decayCoef;
        const Floats sustained = level + (sustainLevel - level) * 0.003f;
        const Floats released = level * releaseMul;
        const Floats stepped = inAttack ? attacked : (inDecay ? decayed : (inSustain ? sustained : released));
        const Floats distance = (Floats)((Ints)(stepped - sustainLevel) & 0x7fffffff); // fabs
        stage = inAttack & (stepped > 0.992f) ? Ints{} + decay : stage;
        stage = inDecay & (distance < 0.0001f) ? Ints{} + sustain : stage;
        const Ints gone = live & ~gate & ~(stepped >= 2.5e-5f);
        rows<Floats> (l.level)[g] = live ? stepped : level;
        rows<Ints> (l.stage)[g] = live ? stage : before;
        ended[g] = gone;
        anyEnded |= any (gone);

        // The inputs of the pitch, the pitch itself being worked out on the lanes; the pattern
        // ratio of a voice that ends stays as it was.
        const Ints playing = live & ~gone;
        const Longs playingWide = __builtin_convertvector(playing, Longs);
        const Doubles frequency = rows<Doubles> (l.frequency)[g];
        Doubles note;
        widenIntegers (rows<Ints> (l.note)[g], note);
        Floats bend;
        channelBends (channel & 15, bend);
        Doubles wideBend;
        widen (onChannel ? bend : Floats{} + 1.0f, wideBend);
        basePitch[g] = playingWide ? wideBend * frequency : Doubles{};
        driftAngle[g] = playingWide ? note + driftPhase : Doubles{};
        Floats ratio = rows<Floats> (l.patternRatio)[g];
        if (patternMoves)
        {
            const Floats moved = patternSlides ? ratio + (patternTarget - ratio) * 0.003f : Floats{} + patternTarget;
            ratio = playing & gate ? moved : ratio;
            rows<Floats> (l.patternRatio)[g] = ratio;
        }
        Doubles wideRatio;
        widen (playing ? ratio : Floats{} + 1.0f, wideRatio);
        patternRatio[g] = wideRatio;
        const Floats envScale = stepped * 0.8f + 0.2f;
        envFm[g] = playing ? envScale * fmIndex : Floats{};

        // The acid coefficient from the memo where its inputs are the same bits as before.
        if (acidOn)
        {
            const Ints sameInputs = ((Ints)stepped == rows<Ints> (l.memoLevel)[g]) &
                                    ((Ints)rows<Floats> (l.memoMatter)[g] == (Ints)(Floats{} + matter)) &
                                    ((Ints)rows<Floats> (l.memoAccent)[g] == (Ints)(Floats{} + stepAccent));
            const Longs sameRate = (DoubleBits)rows<Doubles> (l.memoRate)[g] == (DoubleBits)(Doubles{} + sampleRate);
            const Ints held = sameInputs & __builtin_convertvector(sameRate, Ints);
            fresh[g] = playing & ~held;
            anyFresh |= any (fresh[g]);
            acidCoef[g] = playing & held ? rows<Floats> (l.memoCoefficient)[g] : Floats{};
        }
        else
        {
            fresh[g] = Ints{};
            acidCoef[g] = Floats{};
        }
    }
}

template <int W> void VoiceLanes<W>::settle (float* out)
{
    Engine::Lanes& l = state;
    for (int j = 0; anyEnded && j < count;)
    {
        if (lane (ended, j) == 0)
        {
            ++j;
            continue;
        }
        // The last lane takes the place of the voice that ended, its inputs with it.
        voice[j]->note = -1;
        out[l.slot[j]] = 0.0f;
        l.drop (j);
        const int last = l.count;
        voice[j] = voice[last];
        lane (ended, j) = lane (ended, last);
        lane (fresh, j) = lane (fresh, last);
        lane (basePitch, j) = lane (basePitch, last);
        lane (driftAngle, j) = lane (driftAngle, last);
        lane (patternRatio, j) = lane (patternRatio, last);
        lane (envFm, j) = lane (envFm, last);
        lane (acidCoef, j) = lane (acidCoef, last);
        lane (basePitch, last) = lane (driftAngle, last) = 0.0;
        lane (patternRatio, last) = 1.0;
        lane (envFm, last) = lane (acidCoef, last) = 0.0f;
        lane (fresh, last) = 0;
        count = last;
    }
    for (int j = 0; anyFresh && j < count; ++j)
        if (lane (fresh, j) != 0)
            lane (acidCoef, j) = acidCoefficient (l, j, l.level[j], matter, stepAccent, sampleRate);
    groups = (count + W - 1) / W;
}

template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::load (Carried (&c)[G])
{
    Engine::Lanes& l = state;
    for (int g = 0; g < G; ++g)
    {
        c[g].phase = rows<Doubles> (l.phase)[g];
        c[g].detunePhase = rows<Doubles> (l.detunePhase)[g];
        c[g].modPhase = rows<Doubles> (l.modPhase)[g];
        c[g].subPhase = rows<Doubles> (l.subPhase)[g];
        c[g].ringPhase = rows<Doubles> (l.ringPhase)[g];
        for (size_t k = 0; k < 3; ++k)
            c[g].chordPhase[k] = rows<Doubles> (l.chordPhase[k])[g];
        c[g].feedback = rows<Floats> (l.feedback)[g];
        c[g].rng = rows<Uints> (l.rng)[g];
        for (size_t k = 0; k < 2; ++k)
            c[g].filter[k] = rows<Floats> (l.filter[k])[g];
        for (size_t k = 0; k < 4; ++k)
        {
            c[g].formant[k] = rows<Floats> (l.formant[k])[g];
            c[g].ladder[k] = rows<Floats> (l.ladder[k])[g];
            c[g].ladderTanh[k] = rows<Floats> (l.ladderTanh[k])[g];
        }
    }
}

template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::store (const Carried (&c)[G])
{
    Engine::Lanes& l = state;
    for (int g = 0; g < G; ++g)
    {
        rows<Doubles> (l.phase)[g] = c[g].phase;
        rows<Doubles> (l.detunePhase)[g] = c[g].detunePhase;
        rows<Doubles> (l.modPhase)[g] = c[g].modPhase;
        rows<Doubles> (l.subPhase)[g] = c[g].subPhase;
        rows<Doubles> (l.ringPhase)[g] = c[g].ringPhase;
        for (size_t k = 0; k < 3; ++k)
            rows<Doubles> (l.chordPhase[k])[g] = c[g].chordPhase[k];
        rows<Floats> (l.feedback)[g] = c[g].feedback;
        rows<Uints> (l.rng)[g] = c[g].rng;
        for (size_t k = 0; k < 2; ++k)
            rows<Floats> (l.filter[k])[g] = c[g].filter[k];
        for (size_t k = 0; k < 4; ++k)
        {
            rows<Floats> (l.formant[k])[g] = c[g].formant[k];
            rows<Floats> (l.ladder[k])[g] = c[g].ladder[k];
            rows<Floats> (l.ladderTanh[k])[g] = c[g].ladderTanh[k];
        }
    }
}

// Pitch in double precision (drift, pattern, vibrato, weirdness wobble) and the increments of
// every oscillator, in cycles per sub-sample.
template <int W>
template <int G>
[[gnu::always_inline]] inline void VoiceLanes<W>::pitch (const Carried (&c)[G], Steps (&st)[G])
{
    Doubles sine[G];
    for (int g = 0; g < G; ++g)
        sinesOf (driftAngle[g] * dsp::inverseTwoPi, sine[g]);
    Doubles f[G];
    for (int g = 0; g < G; ++g)
    {
        const Doubles drift = 1.0 + sine[g] * motion * 0.004;
        f[g] = basePitch[g] * drift;
        if (stepActive)
            f[g] = f[g] * patternRatio[g];
        if (vibratoOn)
            f[g] = f[g] * vibratoRatio;
    }
    if (weirdOn)
    {
        for (int g = 0; g < G; ++g)
            sinesOf ((c[g].modPhase * dsp::twoPi * 1.618 + wobbleOffset) * dsp::inverseTwoPi, sine[g]);
        for (int g = 0; g < G; ++g)
            f[g] = f[g] * (1.0 + sine[g] * weirdSquared * 0.14);
    }

    for (int g = 0; g < G; ++g)
    {
        Steps& s = st[g];
        capAt (0.22, f[g] / twoRate, s.inc);
        capAt (0.24, s.inc * detuneRatio, s.incDetune);
        capAt (0.3, fmRatio * s.inc, s.incMod);
        s.incSub = s.inc * 0.5;
        capAt (0.3, s.inc * ringFactor, s.incRing);
        narrow (s.inc, s.dtA);
        narrow (s.incDetune, s.dtB);
        for (size_t k = 0; k < 3; ++k)
        {
            capAt (0.3, chordRatio[k] * s.inc, s.incChord[k]);
            narrow (s.incChord[k], s.dtChord[k]);
        }
    }
}

// FM sine with feedback, saws, pulse, noise, chord oscillators, sub-oscillator, wavefolder and
// ring modulator: f[g].x for the filters.
template <int W>
template <int G, typename Between>
[[gnu::always_inline]] inline void VoiceLanes<W>::oscillators (Carried (&c)[G], const Steps (&st)[G], Flow (&f)[G],
                                                               Between& between)
{
    between.template run<0>();
    for (int g = 0; g < G; ++g)
    {
        advance (c[g].phase, st[g].inc);
        advance (c[g].detunePhase, st[g].incDetune);
        advance (c[g].modPhase, st[g].incMod);
        advance (c[g].subPhase, st[g].incSub);
        advance (c[g].ringPhase, st[g].incRing);
    }

    Doubles sine[G], argument[G];
    for (int g = 0; g < G; ++g)
        sinesOf (c[g].modPhase, sine[g]);
    for (int g = 0; g < G; ++g)
    {
        narrow (sine[g], f[g].modSine);
        Doubles fm;
        widen (envFm[g] * f[g].modSine, fm);
        Doubles a = dsp::twoPi * c[g].phase + fm;
        if (weirdOn)
        {
            Doubles fed;
            widen (weird * c[g].feedback * 7.0f, fed);
            a = a + fed;
        }
        argument[g] = a * dsp::inverseTwoPi;
    }
    for (int g = 0; g < G; ++g)
        sinesOf (argument[g], sine[g]);
    between.template run<1>();

    for (int g = 0; g < G; ++g)
    {
        Floats y, tA, tB;
        narrow (sine[g], y);
        c[g].feedback = y;

        // Saws and pulse, band-limited; the pulse shares the first saw's residual.
        narrow (c[g].phase, tA);
        narrow (c[g].detunePhase, tB);
        Floats blepA, blepB, blepEdge;
        blep (tA, st[g].dtA, blepA);
        blep (tB, st[g].dtB, blepB);
        const Floats sawA = 2.0f * tA - 1.0f - blepA;
        const Floats sawB = 2.0f * tB - 1.0f - blepB;
        const Floats saw = sawA + (sawB - sawA) * detuneShare;
        const Floats shifted = tA + 1.0f - pulseWidth;
        Floats edge = shifted >= 1.0f ? shifted - 1.0f : shifted;
        if (!all ((shifted >= 0.0f) & (shifted < 2.0f)))
            for (int i = 0; i < W; ++i)
                edge[i] = dsp::fmodOne (shifted[i]);
        blep (edge, st[g].dtA, blepEdge);
        const Floats pulse = (tA < pulseWidth ? Floats{} + 1.0f : Floats{} - 1.0f) + blepA - blepEdge;

        // xorshift32 noise, its low 24 bits scaled to [-1, 1]. n / 8388607.5 in float is, for
        // every 24-bit n, the product of n with its reciprocal in double rounded to float
        // (kav_exhaustive_tests): no division.
        Uints r = c[g].rng;
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        c[g].rng = r;
        Doubles bits24;
        widenIntegers ((Ints)(r & 0xFFFFFFu), bits24);
        Floats scaled;
        narrow (bits24 * dsp::inverseNoiseScale, scaled);
        const Floats noise = scaled - 1.0f;

        f[g].x = (sineLevel * y + sawLevel * saw + pulseLevel * pulse + noiseLevel * noise * 0.75f) / mixNorm;
    }
    between.template run<2>();

    if (chordOn)
    {
        Floats chordSum[G];
        for (int g = 0; g < G; ++g)
            chordSum[g] = Floats{};
        for (size_t k = 0; k < 3; ++k)
        {
            if (k == 1)
                between.template run<3>();
            else if (k == 2)
                between.template run<4>();
            Floats t[G];
            for (int g = 0; g < G; ++g)
            {
                advance (c[g].chordPhase[k], st[g].incChord[k]);
                narrow (c[g].chordPhase[k], t[g]);
                Doubles wideT, fm;
                widen (t[g], wideT);
                widen (chordFm * f[g].modSine, fm);
                argument[g] = (dsp::twoPi * wideT + fm) * dsp::inverseTwoPi;
            }
            for (int g = 0; g < G; ++g)
                sinesOf (argument[g], sine[g]);
            for (int g = 0; g < G; ++g)
            {
                Floats residual;
                blep (t[g], st[g].dtChord[k], residual);
                const Floats cs = 2.0f * t[g] - 1.0f - residual;
                Floats cv;
                narrow (sine[g], cv);
                chordSum[g] += (cs * 0.65f + cv * 0.35f) / 3.0f;
            }
        }
        for (int g = 0; g < G; ++g)
            f[g].x = f[g].x * 0.48f + chordSum[g] * 0.52f;
    }
    else
    {
        between.template run<3>();
        between.template run<4>();
    }
    between.template run<5>();

    // Sub-oscillator, wavefolder (the library's sinf) and ring modulator.
    Doubles ringSine[G];
    for (int g = 0; g < G; ++g)
    {
        sinesOf (c[g].subPhase, sine[g]);
        sinesOf (c[g].ringPhase, ringSine[g]);
    }
    Floats s[G], folded[G];
    for (int g = 0; g < G; ++g)
    {
        Floats sub;
        narrow (sine[g], sub);
        s[g] = f[g].x + subLevel * sub * 0.12f;
        folded[g] = s[g] * foldDrive;
    }
    // With no fold (a mix of +0) and every folded argument finite, s + (sinf (folded) − s) × 0 is
    // s + 0 exactly, the sign of a zero included: the library calls can go.
    bool unfolded = foldMixIsZero;
    if (unfolded)
    {
        Ints finite = {};
        finite -= 1;
        for (int g = 0; g < G; ++g)
            finite &=
                (folded[g] <= std::numeric_limits<float>::max()) & (folded[g] >= -std::numeric_limits<float>::max());
        unfolded = all (finite);
    }
    Floats shapedSource[G];
    if (unfolded)
    {
        for (int g = 0; g < G; ++g)
            shapedSource[g] = s[g] + 0.0f;
    }
    else
    {
        foldSines<G> (folded);
        for (int g = 0; g < G; ++g)
            shapedSource[g] = s[g] + (folded[g] - s[g]) * foldMix;
    }
    for (int g = 0; g < G; ++g)
    {
        Floats ring;
        narrow (ringSine[g], ring);
        f[g].x = shapedSource[g] + (shapedSource[g] * ring - shapedSource[g]) * ringMix;
    }
}

// The library's sinf of every lane; on the AVX2 and AVX-512 lanes its exact vector copy (a call
// four lanes at a time, inline eight at a time), where the library runs the variant it copies.
template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::foldSines (Floats (&folded)[G])
{
    if constexpr (W == 4)
    {
        if (vectorSine)
        {
            for (int g = 0; g < G; ++g)
                folded[g] = (Floats)lanemath::sinf4 ((__m128)folded[g]);
            return;
        }
    }
    else if constexpr (W == 8)
    {
        if (vectorSine)
        {
            for (int g = 0; g < G; ++g)
            {
                const Floats in = folded[g];
                lanemath::sinfLanes (in, folded[g]);
            }
            return;
        }
    }
    for (int j = 0; j < count; ++j)
        lane (folded, j) = std::sin (lane (folded, j));
}

// The morphing state-variable filter and the two formant filters, all fed x: f[g].shaped.
template <int W>
template <int G>
[[gnu::always_inline]] inline void VoiceLanes<W>::filters (Carried (&c)[G], Flow (&f)[G])
{
    for (int g = 0; g < G; ++g)
    {
        Floats band, low, bandLow, bandHigh, unused;
        svfTick (filter, c[g].filter[0], c[g].filter[1], f[g].x, band, low);
        svfTick (formantLow, c[g].formant[0], c[g].formant[1], f[g].x, bandLow, unused);
        svfTick (formantHigh, c[g].formant[2], c[g].formant[3], f[g].x, bandHigh, unused);
        Floats o;
        if (morph < 1.0f)
        {
            o = low + (1.5f * band - low) * morph;
        }
        else
        {
            const Floats high = f[g].x - filter.k * band - low;
            o = 1.5f * band + (0.7f * high - 1.5f * band) * (morph - 1.0f);
        }
        const Floats vowel = 1.4f * bandLow + 0.9f * bandHigh;
        f[g].shaped = o + (vowel - o) * formantMix;
    }
}

// Step 0 and 1 of the four-stage ladder on x: drive = tanh(tanh(input)); step 2 + k: stage k,
// driven by the tanh of the one before. mix() puts it into f[g].shaped by the acid amount.
template <int W> template <int G> template <int step> [[gnu::always_inline]] inline void VoiceLanes<W>::Ladder<G>::run()
{
    if constexpr (step == 0)
    {
        for (int g = 0; g < G; ++g)
            tanhOf (f[g].x * lanes.ladderDrive + lanes.ladderFeedback * c[g].ladder[3], drive[g]);
    }
    else if constexpr (step == 1)
    {
        for (int g = 0; g < G; ++g)
            tanhOf (drive[g], drive[g]);
    }
    else
    {
        constexpr size_t k = step - 2;
        for (int g = 0; g < G; ++g)
            c[g].ladder[k] += (drive[g] - c[g].ladderTanh[k]) * lanes.acidCoef[g];
        for (int g = 0; g < G; ++g)
        {
            tanhOf (c[g].ladder[k], c[g].ladderTanh[k]);
            drive[g] = c[g].ladderTanh[k];
        }
    }
}

template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::Ladder<G>::mix()
{
    for (int g = 0; g < G; ++g)
        f[g].shaped = f[g].shaped + (lanes.ladderGain * c[g].ladder[3] - f[g].shaped) * lanes.acid;
}

// The soft clip of each sub-sample, averaged into total[g].
template <int W>
template <int G>
[[gnu::always_inline]] inline void VoiceLanes<W>::output (const Flow (&f)[G], Floats (&total)[G])
{
    for (int g = 0; g < G; ++g)
    {
        Floats t;
        tanhOf (f[g].shaped * 1.6f, t);
        total[g] += t * 0.5f;
    }
}

template <int W> template <int G> [[gnu::always_inline]] inline void VoiceLanes<W>::renderGroups()
{
    Carried c[G];
    load<G> (c);
    Floats total[G];
    for (int g = 0; g < G; ++g)
        total[g] = Floats{};
    Steps st[G];
    pitch<G> (c, st);
    Nothing nothing;
    Flow first[G], second[G];
    oscillators<G> (c, st, first, nothing);
    filters<G> (c, first);
    if (acidOn)
    {
        // The first sub-sample's ladder beside the second's oscillators, then the second's ladder.
        Ladder<G> ladder{*this, c, first, {}};
        oscillators<G> (c, st, second, ladder);
        filters<G> (c, second);
        ladder.mix();
        output<G> (first, total);
        Ladder<G> next{*this, c, second, {}};
        next.template run<0>();
        next.template run<1>();
        next.template run<2>();
        next.template run<3>();
        next.template run<4>();
        next.template run<5>();
        next.mix();
    }
    else
    {
        output<G> (first, total);
        oscillators<G> (c, st, second, nothing);
        filters<G> (c, second);
    }
    output<G> (second, total);
    store<G> (c);
    for (int g = 0; g < G; ++g)
        sum[g] = total[g];
}

template <int W> [[gnu::always_inline]] inline void VoiceLanes<W>::finish (float* out)
{
    for (int g = 0; g < groups; ++g)
        sum[g] = rows<Floats> (state.level)[g] * sum[g] * rows<Floats> (state.velocity)[g] * tremolo * 0.15f * accent;
    for (int j = 0; j < count; ++j)
        out[state.slot[j]] = lane (sum, j);
}

// A sample on the baseline x86-64 lanes, on the AVX2 lanes and on the AVX-512 lanes (no FMA but
// inside the sine that copies the library's: the same roundings as the baseline, so the same
// output bit for bit). Each starts on a cache line of its own, so that code placed before it
// cannot shift its loops and branches against the processor's fetch blocks (a shift of 16 bytes
// cost the twelve-note heavy sound a tenth of its speed).
__attribute__ ((aligned (64))) void renderBaseline (VoiceLanes<2>& lanes, float* out) { lanes.run (out); }

#if defined(__x86_64__)
__attribute__ ((target ("avx2"), aligned (64))) void renderAvx2 (VoiceLanes<4>& lanes, float* out) { lanes.run (out); }
__attribute__ ((target ("avx512f,avx512dq,avx512vl,avx512bw"), aligned (64))) void renderAvx512 (VoiceLanes<8>& lanes,
                                                                                                 float* out)
{
    lanes.run (out);
}
#else
void renderAvx2 (VoiceLanes<4>& lanes, float* out) { lanes.run (out); }
void renderAvx512 (VoiceLanes<8>& lanes, float* out) { lanes.run (out); }
#endif

template <int W> void renderOnLanes (Engine& e, Engine::Lanes& state, Engine::Voice** list, float* out)
{
    VoiceLanes<W> lanes (state, list);
    lanes.prepare (e);
    if constexpr (W == 8)
        renderAvx512 (lanes, out);
    else if constexpr (W == 4)
        renderAvx2 (lanes, out);
    else
        renderBaseline (lanes, out);
}
} // namespace

void Engine::coefficients()
{
    const Genome& g = liveGenome;
    const float alien = current.alien, motion = current.motion, bloom = current.bloom, matter = current.matter;

    fmRatio = std::exp2 (g[gene::fmRatio] * 5.0f - 1.0f);
    fmIndex = g[gene::fmDepth] * g[gene::fmDepth] * (alien * 19.0f + 4.0f);
    foldDrive = (alien * 7.0f + 1.0f) * g[gene::fold] + 1.0f;
    detuneRatio = std::exp2 ((g[gene::detune] * 0.25f + motion * 0.1f) / 12.0f);

    const float attackTime = (3.0f * (bloom * bloom) + 0.008f) * std::pow (g[gene::attack], 3.0f) + 0.001f;
    const float decayTime = 1.6f * (g[gene::decay] * g[gene::decay]) + 0.025f;
    const float releaseTime = (bloom * 3.4f + 0.12f) * (g[gene::release] * g[gene::release]) + 0.022f;
    attackCoef = oneMinusExp (-1.0 / ((double)attackTime * sampleRate));
    decayCoef = oneMinusExp (-1.0 / ((double)decayTime * sampleRate));
    releaseMul = (float)std::exp (-1.0 / ((double)releaseTime * sampleRate));

    const float cutoff = 65.0f * std::pow (240.0f, g[gene::cutoff]) * std::exp2 ((matter - 0.45f) * 3.2f);
    filter = dsp::svfSet (cutoff, 2.0f - 1.84f * std::clamp (g[gene::resonance], 0.0f, 1.0f), sampleRate);
    formantLow = dsp::svfSet (220.0f + 1100.0f * g[gene::formant], 0.5648f, sampleRate);
    formantHigh = dsp::svfSet (850.0f + 2600.0f * g[gene::formant], 0.67519993f, sampleRate);

    tremoloDepth = (motion * 0.7f + 0.3f) * g[gene::tremolo];
    coefficientMemo = {true, g, alien, motion, bloom, matter, sampleRate};
}

float Engine::render (Voice& v)
{
    const int slot = slotOf (v);
    VoiceState s = slot >= 0 ? state (v) : VoiceState{};
    const float out = render (v, s);
    if (slot < 0)
        return out;
    if (v.note >= 0)
        lanes.set (laneFor (slot), s);
    else if (lanes.find (slot) >= 0)
        lanes.drop (lanes.find (slot));
    return out;
}

float Engine::render (Voice& v, VoiceState& s)
{
    Lanes one;
    one.count = 1;
    one.slot[0] = 0;
    one.set (0, s);
    one.bind (0, v);
    Voice* list[Lanes::size] = {&v};
    float out[numVoices + 1] = {};
    renderLanes (one, list, out);
    if (one.count == 1)
        s = one.get (0);
    return out[0];
}

void Engine::renderLanes (Lanes& state, Voice** list, float* out)
{
    switch (lanePath)
    {
    case avx512Lanes:
        renderOnLanes<8> (*this, state, list, out);
        break;
    case avx2Lanes:
        renderOnLanes<4> (*this, state, list, out);
        break;
    default:
        renderOnLanes<2> (*this, state, list, out);
        break;
    }
}
} // namespace kav
