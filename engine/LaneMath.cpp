#include "LaneMath.h"

#include <cmath>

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

void librarySines (const float* y, float* result, unsigned lanes, int count)
{
    for (int i = 0; i < count; ++i)
        if ((lanes >> i & 1u) != 0)
            result[i] = sinf (y[i]);
}

__attribute__ ((target ("avx2,fma"))) __m128 sinf4 (__m128 y)
{
    using Floats = float __attribute__ ((vector_size (16)));
    Floats result;
    sinfLanes ((Floats)y, result);
    return (__m128)result;
}

__attribute__ ((target ("avx512f,avx512dq,avx512vl,avx512bw"))) void sinf8 (const float* y, float* result)
{
    using Floats = float __attribute__ ((vector_size (32)));
    Floats in, out;
    __builtin_memcpy (&in, y, sizeof in);
    sinfLanes (in, out);
    __builtin_memcpy (result, &out, sizeof out);
}
} // namespace kav::lanemath
