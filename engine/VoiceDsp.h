#pragma once

#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Small building blocks of the voice. The sine and tanh are written once, as templates over a
// scalar or a GCC vector type: every vector operation is the scalar IEEE operation on each
// element, so a voice sounds the same in a lane of any width as it does alone. The templates
// hand their results back through a reference, never by value, so that a 32-byte vector never
// crosses a function boundary where AVX may be off.
namespace kav::dsp
{
constexpr double twoPi = 6.283185307179586;
constexpr double inverseTwoPi = 0.15915494309189535;

// The noise's division as a product: n / 8388607.5f is (float)((double)n * inverseNoiseScale) for
// every integer 0 <= n < 2^24 (kav_exhaustive_tests checks them all): the exact quotient is never
// close enough to a float rounding boundary for the product's one rounding in double to matter.
constexpr double inverseNoiseScale = 1.0 / 8388607.5;
inline float noiseScaled (std::uint32_t n) { return (float)((double)n * inverseNoiseScale); }

// Two doubles, the width of the baseline x86-64 registers.
using Pair = double __attribute__ ((vector_size (16)));
using PairBits = std::uint64_t __attribute__ ((vector_size (16)));

// sin(2π·t) for t in cycles, |t| < 2^50, through sin(2πt) = cos(2π(t − 1/4)) = sin(2π(1/4 − |v|))
// with v = t − 1/4 reduced to [-1/2, 1/2] by rounding with 1.5 × 2^52 (IEEE arithmetic keeps
// the pair of additions); then a minimax odd polynomial of degree 11 in x = 4w for
// w = 1/4 − |v| in [-1/4, 1/4], within 1.4e-11 of the sine. No branch and no library call.
// Bits is the unsigned integer type of T's width (std::uint64_t for a double).
template <typename T, typename Bits> [[gnu::always_inline]] inline void sinTurns (const T& t, T& result)
{
    const T u = t - 0.25;
    const T v = u - ((u + 6755399441055744.0) - 6755399441055744.0);
    Bits magnitude;
    std::memcpy (&magnitude, &v, sizeof magnitude);
    magnitude &= 0x7fffffffffffffffu;
    T absolute;
    std::memcpy (&absolute, &magnitude, sizeof absolute);
    const T w = 0.25 - absolute;

    const T x = 4.0 * w;
    const T z = x * x;
    const T z2 = z * z;
    const T high = (-0.004681620350841927 + 0.0001602172463919611 * z) + -3.418213072895917e-06 * z2;
    const T low = (1.5707963266218763 + -0.6459640926526994 * z) + 0.0796925873350487 * z2;
    result = x * (low + (z2 * z) * high);
}

// sin(2π·p) for an oscillator phase p in [0, 1).
inline double sinCycle (double p)
{
    double s;
    sinTurns<double, std::uint64_t> (p, s);
    return s;
}

// sin(a) for a in radians, |a| < 2^52.
inline double sinRadians (double a) { return sinCycle (a * inverseTwoPi); }

// result = a > b ? a : b, and a < b ? a : b, element by element: on x86 the max and min
// instructions, which compute exactly that (the second operand where either is NaN) in one step
// instead of a comparison and a blend. T is a vector of doubles.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the 32- and 64-byte values stay inside the AVX2 and AVX-512 functions
template <typename T> [[gnu::always_inline]] inline void greaterOf (const T& a, const T& b, T& result)
{
#if defined(__x86_64__)
    if constexpr (sizeof (T) == 64)
        result =
            (T)__builtin_ia32_maxpd512_mask ((__v8df)a, (__v8df)b, (__v8df)a, (__mmask8)-1, _MM_FROUND_CUR_DIRECTION);
    else if constexpr (sizeof (T) == 32)
        result = (T)__builtin_ia32_maxpd256 ((__v4df)a, (__v4df)b);
    else if constexpr (sizeof (T) == 16)
        result = (T)__builtin_ia32_maxpd ((__v2df)a, (__v2df)b);
    else
#endif
        result = a > b ? a : b;
}
template <typename T> [[gnu::always_inline]] inline void lesserOf (const T& a, const T& b, T& result)
{
#if defined(__x86_64__)
    if constexpr (sizeof (T) == 64)
        result =
            (T)__builtin_ia32_minpd512_mask ((__v8df)a, (__v8df)b, (__v8df)a, (__mmask8)-1, _MM_FROUND_CUR_DIRECTION);
    else if constexpr (sizeof (T) == 32)
        result = (T)__builtin_ia32_minpd256 ((__v4df)a, (__v4df)b);
    else if constexpr (sizeof (T) == 16)
        result = (T)__builtin_ia32_minpd ((__v2df)a, (__v2df)b);
    else
#endif
        result = a < b ? a : b;
}
#pragma GCC diagnostic pop

// tanh as expm1(2x) / (expm1(2x) + 2), with expm1 from 2^k·(2^f − 1) + (2^k − 1) and a minimax
// polynomial of relative error 5e-12. Beyond ±9.02 tanh is ±1 in float, hence the clamp,
// written with the constant first so that a NaN passes through. T is a vector of doubles and
// Bits the vector of 64-bit unsigned integers of the same width.
template <typename T, typename Bits> [[gnu::always_inline]] inline void tanhLanes (const T& in, T& result)
{
    const T low = T{} - 9.5, high = T{} + 9.5;
    T x;
    greaterOf (low, in, x);
    lesserOf (high, x, x);
    const T y = x * 2.8853900817779268;       // 2x / ln 2 = k + f
    const T shifted = y + 6755399441055744.0; // 1.5 × 2^52: the low mantissa bits hold k
    const T k = shifted - 6755399441055744.0;
    const T z = (y - k) * 0.6931471805599453; // f·ln 2, |z| <= ln 2 / 2
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T q =
        z * (((0.999999999995508 + 0.499999999996406 * z) + (0.16666666786323783 + 0.04166666699572137 * z) * z2) +
             ((0.008333283535289818 + 0.001388880423741022 * z) +
              (0.00019907571228444388 + 2.4884459843586878e-05 * z) * z2) *
                 z4);
    const auto s = (T)(((Bits)shifted + 1023u) << 52); // 2^k
    const T em1 = s * q + (s - 1.0);
    result = em1 / (em1 + 2.0);
}

// tanhf of x without branches or library calls. Rounded to float, the double result is the
// correctly rounded tanh apart from rare near-ties, so it can differ from the library's tanhf
// where that one is not correctly rounded. The conversions stay vector conversions: GCC 12
// drops the float rounding of an element-wise (float) result[i] that is read back as a double.
inline float tanhFast (float x)
{
    using FloatPair = float __attribute__ ((vector_size (8)));
    const FloatPair in = {x, 0.0f};
    Pair t;
    tanhLanes<Pair, PairBits> (__builtin_convertvector(in, Pair), t);
    return __builtin_convertvector(t, FloatPair)[0];
}

// Phase wrap to [0, 1) by subtracting the floor; the usual case needs no floor call.
inline double wrapCycle (double p)
{
    if (p >= 0.0 && p < 2.0)
        return p >= 1.0 ? p - 1.0 : p;
    return p - std::floor (p);
}

// fmodf (x, 1), with the usual case x in [0, 2) done without the library call.
inline float fmodOne (float x)
{
    if (x >= 0.0f && x < 2.0f)
        return x >= 1.0f ? x - 1.0f : x;
    return std::fmod (x, 1.0f);
}

// Polynomial band-limited step residual for a phase t in [0, 1) and increment dt.
inline float blep (float t, float dt)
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

// Pulse with duty cycle 0.14 (g23 = 0) to 0.79 (g23 = 1), band-limited at both edges.
inline float pulseWave (float t, float dt, float g23)
{
    const float pw = g23 * 0.65f + 0.14f;
    return (t < pw ? 1.0f : -1.0f) + blep (t, dt) - blep (fmodOne (t + 1.0f - pw), dt);
}

// Coefficients of a state-variable filter at f Hz, run at twice sampleRate. Cutoffs below
// 30 Hz act as 30 Hz; above 0.4 × sampleRate the cutoff is held there.
inline Svf svfSet (float f, float k, double sampleRate)
{
    const float w = f < 30.0f ? 94.2477798461914f : 3.14159265f * std::min ((float)(0.4 * sampleRate), f);
    const float g = std::tan (w / (float)(2.0 * sampleRate));
    Svf s;
    s.a1 = 1.0f / (1.0f + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    s.k = k;
    return s;
}

struct SvfOut
{
    float band, low;
};

// One sample through a filter set with state ic1, ic2.
inline SvfOut svfTick (const Svf& s, float& ic1, float& ic2, float x)
{
    const float u = x - ic2;
    const float band = s.a1 * ic1 + s.a2 * u;
    const float low = ic2 + s.a2 * ic1 + s.a3 * u;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {band, low};
}
} // namespace kav::dsp
