#include "LaneMath.h"

#include <cmath>
#include <cstdint>

namespace kav::lanemath
{
bool fmaSineAvailable()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

namespace
{
// glibc's __sincosf_table[0]: 2/π scaled by 2^24, π/2, and the cosine (c0..c4) and sine (s1..s3)
// polynomial coefficients; its second row has the cosine coefficients negated.
constexpr double hpiInv = 0x1.45F306DC9C883p+23;
constexpr double hpi = 0x1.921FB54442D18p0;
constexpr double c0 = 0x1p0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                 c4 = 0x1.99343027bf8c3p-16;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;

// result, with the library's sinf of y in the lanes where mask is set (all ones).
__m128 librarySines (__m128 y, __m128 result, __m128 mask)
{
    alignas (16) float in[4], out[4];
    alignas (16) std::uint32_t set[4];
    _mm_store_ps (in, y);
    _mm_store_ps (out, result);
    _mm_store_si128 (reinterpret_cast<__m128i*> (set), _mm_castps_si128 (mask));
    for (int i = 0; i < 4; ++i)
        if (set[i] != 0)
            out[i] = sinf (in[i]);
    return _mm_load_ps (out);
}

// c in the lanes where negate is clear, −c where it is set.
__attribute__ ((target ("avx2,fma"))) inline __m256d withSign (double c, __m256d negate)
{
    return _mm256_blendv_pd (_mm256_set1_pd (c), _mm256_set1_pd (-c), negate);
}
} // namespace

__attribute__ ((target ("avx2,fma"))) __m128 sinf4 (__m128 y)
{
    // The top twelve bits of |y|, as glibc's abstop12, sort the lanes.
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (y), 20), _mm_set1_epi32 (0x7ff));
    const __m128i tiny = _mm_cmplt_epi32 (top, _mm_set1_epi32 (0x398));  // |y| < 2^-12: y itself
    const __m128i small = _mm_cmplt_epi32 (top, _mm_set1_epi32 (0x3f4)); // |y| < π/4: no reduction
    const __m128i large = _mm_cmpgt_epi32 (top, _mm_set1_epi32 (0x42e)); // |y| >= 120, inf, NaN
    const __m256d x = _mm256_cvtps_pd (y);

    // reduce_fast: the quadrant n from the truncated, 2^24-scaled product, then r = x − n·π/2 in
    // one fused step. Lanes without reduction take n = 0, where r = x exactly.
    const __m128i scaled = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (hpiInv)));
    const __m128i n = _mm_andnot_si128 (small, _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24));
    const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (hpi), x);
    const __m256d x2 = _mm256_mul_pd (r, r);

    // Even quadrants: the sine polynomial on r times the quadrant's sign (+1, −1, −1, +1).
    const __m256i flip = _mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (
        _mm_and_si128 (_mm_add_epi32 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)), _mm_set1_epi32 (2)));
    const __m256d sign = _mm256_blendv_pd (_mm256_set1_pd (1.0), _mm256_set1_pd (-1.0), _mm256_castsi256_pd (flip));
    const __m256d xs = _mm256_mul_pd (r, sign);
    const __m256d x3 = _mm256_mul_pd (x2, xs);
    const __m256d x5 = _mm256_mul_pd (x2, x3);
    const __m256d sineHigh = _mm256_fmadd_pd (x2, _mm256_set1_pd (s3), _mm256_set1_pd (s2));
    const __m256d sineLow = _mm256_fmadd_pd (x3, _mm256_set1_pd (s1), xs);
    const __m256d sine = _mm256_fmadd_pd (sineHigh, x5, sineLow);

    // Odd quadrants: the cosine polynomial in r², its coefficients negated where n & 2.
    const __m256d negate = _mm256_castsi256_pd (
        _mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (2)), _mm_set1_epi32 (2))));
    const __m256d x4 = _mm256_mul_pd (x2, x2);
    const __m256d x6 = _mm256_mul_pd (x2, x4);
    const __m256d cosineLow = _mm256_fmadd_pd (x2, withSign (c1, negate), withSign (c0, negate));
    const __m256d cosineHigh = _mm256_fmadd_pd (x2, withSign (c4, negate), withSign (c3, negate));
    const __m256d cosineMid = _mm256_fmadd_pd (x4, withSign (c2, negate), cosineLow);
    const __m256d cosine = _mm256_fmadd_pd (cosineHigh, x6, cosineMid);

    const __m256i odd =
        _mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    __m128 result = _mm256_cvtpd_ps (_mm256_blendv_pd (sine, cosine, _mm256_castsi256_pd (odd)));
    result = _mm_blendv_ps (result, y, _mm_castsi128_ps (tiny));

    // The rare large, infinite or NaN lanes: the library's own sinf.
    if (!_mm_testz_si128 (large, large))
        result = librarySines (y, result, _mm_castsi128_ps (large));
    return result;
}
} // namespace kav::lanemath
