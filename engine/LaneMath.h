#pragma once

#include <cstdint>
#include <immintrin.h>

// Vector versions of the library's float functions the voices call lane by lane. Each returns,
// for every input, exactly what the C library returns on the machine it runs on: the exhaustive
// tests (tests/core/lanemath_test.cpp) compare all 2^32 floats. They follow glibc's code for the
// variant glibc picks on such a processor, so they are used only where that variant is the one
// the library runs.
namespace kav::lanemath
{
// True where the processor has AVX2 and FMA, the condition under which glibc (2.28 and later)
// runs its FMA variant of sinf.
bool fmaSineAvailable();

// sinf of four floats (AVX2 and FMA), and of the eight at y into result (AVX-512), as sinfLanes
// below; only where fmaSineAvailable() (and the processor has AVX-512 for the eight).
__attribute__ ((target ("avx2,fma"))) __m128 sinf4 (__m128 y);
void sinf8 (const float* y, float* result);

// The library's sinf of y[i] into result[i] for each lane i whose bit is set in lanes.
void librarySines (const float* y, float* result, unsigned lanes, int count);

namespace sine
{
// glibc's __sincosf_table[0]: 2/π scaled by 2^24, π/2, and the cosine (c0..c4) and sine (s1..s3)
// polynomial coefficients; its second row has the cosine coefficients negated.
constexpr double hpiInv = 0x1.45F306DC9C883p+23;
constexpr double hpi = 0x1.921FB54442D18p0;
constexpr double c0 = 0x1p0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                 c4 = 0x1.99343027bf8c3p-16;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;

// The integer and double vectors beside W floats.
template <int W> struct Vectors;
template <> struct Vectors<4>
{
    using Ints = std::int32_t __attribute__ ((vector_size (16)));
    using Doubles = double __attribute__ ((vector_size (32)));
    using Longs = std::int64_t __attribute__ ((vector_size (32)));
};
template <> struct Vectors<8>
{
    using Ints = std::int32_t __attribute__ ((vector_size (32)));
    using Doubles = double __attribute__ ((vector_size (64)));
    using Longs = std::int64_t __attribute__ ((vector_size (64)));
};
} // namespace sine

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the wide values stay inside the AVX2 and AVX-512 functions
// sinf of W = 4 or 8 floats, as glibc's FMA variant computes it (sysdeps/ieee754/flt-32/s_sinf.c,
// compiled with FMA): |y| < 2^-12 gives y, |y| < π/4 the sine polynomial in double, |y| < 120 the
// same after the fast reduction by π/2 (or the cosine polynomial in odd quadrants); larger,
// infinite and NaN inputs are handed to the library itself, lane by lane. GCC vector types and
// builtins, so that it is expanded inline only into functions built for AVX2 and FMA (W = 4) or
// AVX-512 (W = 8).
namespace sine
{
// a × b + c rounded once. Results go through a reference, never returned: a wide vector never
// crosses a function boundary where AVX may be off.
template <typename Doubles>
[[gnu::always_inline]] inline void fusedMultiplyAdd (const Doubles& a, const Doubles& b, const Doubles& c,
                                                     Doubles& result)
{
    if constexpr (sizeof (Doubles) == 64)
        result = (Doubles)__builtin_ia32_vfmaddpd512_mask ((__v8df)a, (__v8df)b, (__v8df)c, (__mmask8)-1,
                                                           _MM_FROUND_CUR_DIRECTION);
    else
        result = (Doubles)__builtin_ia32_vfmaddpd256 ((__v4df)a, (__v4df)b, (__v4df)c);
}
// c where negate is clear, −c where it is set.
template <typename Doubles, typename Longs>
[[gnu::always_inline]] inline void withSign (double c, const Longs& negate, Doubles& result)
{
    result = negate ? Doubles{} - c : Doubles{} + c;
}
} // namespace sine

template <typename Floats> [[gnu::always_inline]] inline void sinfLanes (const Floats& y, Floats& result)
{
    constexpr int W = sizeof (Floats) / sizeof (float);
    using Ints = typename sine::Vectors<W>::Ints;
    using Doubles = typename sine::Vectors<W>::Doubles;
    using Longs = typename sine::Vectors<W>::Longs;
    using namespace sine;

    // The top twelve bits of |y|, as glibc's abstop12, sort the lanes.
    const Ints top = ((Ints)y >> 20) & 0x7ff;
    const Ints tiny = top < 0x398;  // |y| < 2^-12: y itself
    const Ints small = top < 0x3f4; // |y| < π/4: no reduction
    const Ints large = top > 0x42e; // |y| >= 120, inf, NaN
    Doubles x, nWide;
    Ints scaled;
    if constexpr (W == 8)
    {
        x = (Doubles)__builtin_ia32_cvtps2pd512_mask ((__v8sf)y, (__v8df)Doubles{}, (__mmask8)-1,
                                                      _MM_FROUND_CUR_DIRECTION);
        scaled = (Ints)__builtin_ia32_cvttpd2dq512_mask ((__v8df)(x * hpiInv), (__v8si)Ints{}, (__mmask8)-1,
                                                         _MM_FROUND_CUR_DIRECTION);
    }
    else
    {
        x = (Doubles)__builtin_ia32_cvtps2pd256 ((__v4sf)y);
        scaled = (Ints)__builtin_ia32_cvttpd2dq256 ((__v4df)(x * hpiInv));
    }

    // reduce_fast: the quadrant n from the truncated, 2^24-scaled product, then r = x − n·π/2 in
    // one fused step. Lanes without reduction take n = 0, where r = x exactly.
    const Ints n = ~small & ((scaled + 0x800000) >> 24);
    if constexpr (W == 8)
        nWide = (Doubles)__builtin_ia32_cvtdq2pd512_mask ((__v8si)n, (__v8df)Doubles{}, (__mmask8)-1);
    else
        nWide = (Doubles)__builtin_ia32_cvtdq2pd256 ((__v4si)n);
    Doubles r;
    fusedMultiplyAdd (-nWide, Doubles{} + hpi, x, r);
    const Doubles x2 = r * r;

    // Even quadrants: the sine polynomial on r times the quadrant's sign (+1, −1, −1, +1).
    const Ints flipped = ((n + 1) & 2) == 2;
    const Longs flip = __builtin_convertvector(flipped, Longs);
    const Doubles sign = flip ? Doubles{} - 1.0 : Doubles{} + 1.0;
    const Doubles xs = r * sign;
    const Doubles x3 = x2 * xs;
    const Doubles x5 = x2 * x3;
    Doubles sineHigh, sineLow, sineValue;
    fusedMultiplyAdd (x2, Doubles{} + s3, Doubles{} + s2, sineHigh);
    fusedMultiplyAdd (x3, Doubles{} + s1, xs, sineLow);
    fusedMultiplyAdd (sineHigh, x5, sineLow, sineValue);

    // Odd quadrants: the cosine polynomial in r², its coefficients negated where n & 2.
    const Ints negated = (n & 2) == 2;
    const Longs negate = __builtin_convertvector(negated, Longs);
    Doubles k0, k1, k2, k3, k4;
    withSign (c0, negate, k0);
    withSign (c1, negate, k1);
    withSign (c2, negate, k2);
    withSign (c3, negate, k3);
    withSign (c4, negate, k4);
    const Doubles x4 = x2 * x2;
    const Doubles x6 = x2 * x4;
    Doubles cosineLow, cosineHigh, cosineMid, cosineValue;
    fusedMultiplyAdd (x2, k1, k0, cosineLow);
    fusedMultiplyAdd (x2, k4, k3, cosineHigh);
    fusedMultiplyAdd (x4, k2, cosineLow, cosineMid);
    fusedMultiplyAdd (cosineHigh, x6, cosineMid, cosineValue);

    const Ints isOdd = (n & 1) == 1;
    const Longs odd = __builtin_convertvector(isOdd, Longs);
    const Doubles chosen = odd ? cosineValue : sineValue;
    Floats narrowed;
    if constexpr (W == 8)
        narrowed = (Floats)__builtin_ia32_cvtpd2ps512_mask ((__v8df)chosen, (__v8sf)Floats{}, (__mmask8)-1,
                                                            _MM_FROUND_CUR_DIRECTION);
    else
        narrowed = (Floats)__builtin_ia32_cvtpd2ps256 ((__v4df)chosen);
    result = tiny ? y : narrowed;

    // The rare large, infinite or NaN lanes: the library's own sinf.
    unsigned lanes;
    if constexpr (W == 8)
        lanes = (unsigned)__builtin_ia32_movmskps256 ((__v8sf)large);
    else
        lanes = (unsigned)__builtin_ia32_movmskps ((__v4sf)large);
    if (lanes != 0)
    {
        float in[W], out[W];
        __builtin_memcpy (in, &y, sizeof in);
        __builtin_memcpy (out, &result, sizeof out);
        librarySines (in, out, lanes, W);
        __builtin_memcpy (&result, out, sizeof out);
    }
}
#pragma GCC diagnostic pop
} // namespace kav::lanemath
