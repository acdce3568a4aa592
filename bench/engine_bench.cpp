// Realtime factor of the engine: seconds of audio rendered per CPU second, one thread, 48 kHz.
#include "engine/Engine.h"
#include "genome/Presets.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xmmintrin.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

// The lane path to measure: the widest this processor runs, or the one KAV_BENCH_LANES names.
kav::Engine::LanePath lanePath = kav::Engine().lanePath;

// KAV_BENCH_LANES=baseline|avx2|avx512 picks a narrower lane path than the widest; false (with a
// message) for an unknown name or a path this processor does not run.
bool chooseLanes()
{
    const char* name = std::getenv ("KAV_BENCH_LANES");
    if (name == nullptr || *name == '\0')
        return true;
    const struct
    {
        const char* name;
        kav::Engine::LanePath path;
    } known[] = {{"baseline", kav::Engine::baselineLanes},
                 {"avx2", kav::Engine::avx2Lanes},
                 {"avx512", kav::Engine::avx512Lanes}};
    for (const auto& k : known)
    {
        if (std::strcmp (name, k.name) != 0)
            continue;
        if (!kav::Engine::runs (k.path))
        {
            std::fprintf (stderr, "KAV_BENCH_LANES=%s: this processor does not run that lane path\n", name);
            return false;
        }
        lanePath = k.path;
        return true;
    }
    std::fprintf (stderr, "KAV_BENCH_LANES=%s: unknown lane path (baseline, avx2 or avx512)\n", name);
    return false;
}

const char* lanePathName (kav::Engine::LanePath path)
{
    return path == kav::Engine::avx512Lanes ? "avx512" : path == kav::Engine::avx2Lanes ? "avx2" : "baseline";
}

// A factory sound without chord, acid or weirdness.
constexpr int lightSound = 6;

// The costliest kind of sound: a stab with chord and acid.
int heavySound()
{
    for (int i = 0; i < kav::numPresets; ++i)
    {
        const kav::Controls c = kav::presetControls (i);
        if (std::strcmp (kav::presets[(size_t)i].category, "Stabs") == 0 && c.chord > 0 && c.acid > 0.0f)
            return i;
    }
    return 0;
}

void renderVoices (benchmark::State& state, int sound, bool effectsUp)
{
    kav::Controls c = kav::presetControls (sound);
    if (effectsUp)
        c.resonator = c.shatter = c.space = c.halo = 0.9f;
    state.SetLabel (std::string (kav::presets[(size_t)sound].name) + ", " + lanePathName (lanePath) + " lanes");

    // The block processing flushes denormals for the whole block.
    _mm_setcsr (_mm_getcsr() | 0x8040);

    auto engine = std::make_unique<kav::Engine>();
    kav::Engine& e = *engine;
    e.lanePath = lanePath;
    e.prepare (sampleRate);
    e.snap (c);

    const auto voices = (int)state.range (0);
    for (int v = 0; v < voices; ++v)
        e.noteOn (36 + 5 * v, 0.8f, 1);
    e.startAudition();

    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto [l, r] = e.tick (c);
            sink += l + r;
        }
        benchmark::DoNotOptimize (sink);
    }
    state.counters["voices"] = e.active() + (e.preview.note >= 0 ? 1 : 0);
    state.counters["realtime"] =
        benchmark::Counter ((double)state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

void lightVoices (benchmark::State& state) { renderVoices (state, lightSound, false); }
void heavyVoices (benchmark::State& state) { renderVoices (state, heavySound(), true); }
} // namespace

BENCHMARK (lightVoices)->Arg (1)->Arg (4)->Arg (12);
BENCHMARK (heavyVoices)->Arg (1)->Arg (4)->Arg (12);
int main (int argc, char** argv)
{
    if (!chooseLanes())
        return 2;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
