// Exhaustive proofs of the vector float functions (engine/LaneMath.h): every one of the 2^32
// inputs against the C library's own result on this machine, bit for bit, NaN payloads included;
// and of the voice's division that became a product (engine/VoiceDsp.h).
// Labelled "exhaustive" (tests/core/CMakeLists.txt), so that a slow tree may leave them out.
#include "engine/Engine.h"
#include "engine/LaneMath.h"
#include "engine/VoiceDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace
{
namespace lanemath = kav::lanemath;

// One thread per core this process may run on (taskset limits them).
unsigned threadCount()
{
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof set, &set) == 0)
        return (unsigned)std::max (1, CPU_COUNT (&set));
    return std::max (1u, std::thread::hardware_concurrency());
}

struct Mismatch
{
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint32_t> first{0}; // the input bits of one mismatch, for the message
};

// Calls check (bits, mismatch) for every W-aligned block of float bit patterns, split over the
// threads, each with the MXCSR flags given (FTZ and DAZ or none).
template <int W, typename Check> void everyFloat (unsigned mxcsrFlags, Mismatch& mismatch, Check check)
{
    const unsigned threads = threadCount();
    constexpr std::uint64_t blocks = (std::uint64_t{1} << 32) / W;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back (
            [=, &mismatch]
            {
                _mm_setcsr ((_mm_getcsr() & ~0x8040u) | mxcsrFlags);
                const std::uint64_t begin = blocks * t / threads, end = blocks * (t + 1) / threads;
                for (std::uint64_t b = begin; b < end; ++b)
                    check ((std::uint32_t) (b * W), mismatch);
            });
    for (auto& w : workers)
        w.join();
}

// Four floats through sinf4, or eight (two blocks) through sinf8.
template <int W> void checkSine (std::uint32_t bits, Mismatch& mismatch)
{
    std::uint32_t in[W];
    alignas (16) float x[W], out[W];
    for (int i = 0; i < W; ++i)
        in[i] = bits + (std::uint32_t)i;
    std::memcpy (x, in, sizeof x);
    if constexpr (W == 8)
        lanemath::sinf8 (x, out);
    else
        _mm_store_ps (out, lanemath::sinf4 (_mm_load_ps (x)));
    for (int i = 0; i < W; ++i)
    {
        const float expected = sinf (x[i]);
        if (std::memcmp (&expected, &out[i], sizeof expected) != 0)
        {
            mismatch.first = in[i];
            ++mismatch.count;
        }
    }
}

template <int W> void expectEveryFloat (unsigned mxcsrFlags)
{
    if (!lanemath::fmaSineAvailable())
        GTEST_SKIP() << "no AVX2 and FMA: the engine calls the library's sinf";
    if (W == 8 && !kav::Engine::runs (kav::Engine::avx512Lanes))
        GTEST_SKIP() << "no AVX-512: the engine's eight-lane path does not run here";
    Mismatch mismatch;
    everyFloat<W> (mxcsrFlags, mismatch, checkSine<W>);
    std::uint32_t bits = mismatch.first;
    float x;
    std::memcpy (&x, &bits, sizeof x);
    EXPECT_EQ (mismatch.count.load(), 0u) << "e.g. sinf (" << std::hexfloat << x << ") = " << sinf (x);
}

// The block processing runs with denormals flushed (FTZ and DAZ); the library may be called without.
TEST (LaneMath, FourLaneSineIsTheLibrarysForEveryFloat) { expectEveryFloat<4> (0u); }
TEST (LaneMath, FourLaneSineIsTheLibrarysForEveryFloatWithDenormalsFlushed) { expectEveryFloat<4> (0x8040u); }
TEST (LaneMath, EightLaneSineIsTheLibrarysForEveryFloat) { expectEveryFloat<8> (0u); }
TEST (LaneMath, EightLaneSineIsTheLibrarysForEveryFloatWithDenormalsFlushed) { expectEveryFloat<8> (0x8040u); }

// The noise scaling: the float division of every 24-bit integer against the product in double.
TEST (LaneMath, NoiseScaleIsTheFloatDivisionForEvery24BitInteger)
{
    for (unsigned flags : {0u, 0x8040u})
    {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr ((saved & ~0x8040u) | flags);
        volatile float divisor = 8388607.5f; // a division at run time, not folded
        std::uint32_t mismatches = 0, first = 0;
        for (std::uint32_t n = 0; n < (1u << 24); ++n)
        {
            const float quotient = (float)n / divisor, product = kav::dsp::noiseScaled (n);
            if (std::memcmp (&quotient, &product, sizeof quotient) != 0 && mismatches++ == 0)
                first = n;
        }
        _mm_setcsr (saved);
        EXPECT_EQ (mismatches, 0u) << "e.g. n = " << first << ", MXCSR flags " << flags;
    }
}
} // namespace
