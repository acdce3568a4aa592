#pragma once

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

// sinf of four floats, as glibc's FMA variant computes it (sysdeps/ieee754/flt-32/s_sinf.c,
// compiled with FMA): |y| < 2^-12 gives y, |y| < π/4 the sine polynomial in double, |y| < 120 the
// same after the fast reduction by π/2 (or the cosine polynomial in odd quadrants); larger,
// infinite and NaN inputs are handed to the library itself, lane by lane. Only where
// fmaSineAvailable().
__attribute__ ((target ("avx2,fma"))) __m128 sinf4 (__m128 y);
} // namespace kav::lanemath
