// Realtime factor of the engine: seconds of audio rendered per CPU second, one thread, 48 kHz.
#include "engine/Engine.h"
#include "genome/Presets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xmmintrin.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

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

// The sound with the benchmark's settings: the heavy one with every effect at 0.9.
kav::Controls soundControls (int sound, bool effectsUp)
{
    kav::Controls c = kav::presetControls (sound);
    if (effectsUp)
        c.resonator = c.shatter = c.space = c.halo = 0.9f;
    return c;
}

std::unique_ptr<kav::Engine> preparedEngine (const kav::Controls& c)
{
    // The block processing flushes denormals for the whole block.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    auto engine = std::make_unique<kav::Engine>();
    engine->lanePath = lanePath;
    engine->prepare (sampleRate);
    engine->snap (c);
    return engine;
}

void label (benchmark::State& state, int sound)
{
    state.SetLabel (std::string (kav::presets[(size_t)sound].name) + ", " + lanePathName (lanePath) + " lanes");
}

// N held notes, N voices sounding.
void renderVoices (benchmark::State& state, int sound, bool effectsUp)
{
    const kav::Controls c = soundControls (sound, effectsUp);
    label (state, sound);
    auto engine = preparedEngine (c);
    kav::Engine& e = *engine;
    const auto voices = (int)state.range (0);
    for (int v = 0; v < voices; ++v)
        e.noteOn (36 + 5 * v, 0.8f, 1);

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
    state.counters["voices"] = e.active();
    state.counters["realtime"] =
        benchmark::Counter ((double)state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

// A note held for half a second, then 90 s after its release (every tail decayed); the time is per block.
void renderSilence (benchmark::State& state, int sound, bool effectsUp)
{
    const kav::Controls c = soundControls (sound, effectsUp);
    label (state, sound);
    auto engine = preparedEngine (c);
    kav::Engine& e = *engine;
    e.noteOn (48, 0.8f, 1);
    float peak = 0.0f;
    const auto held = (int)(0.5 * sampleRate), after = (int)(90.0 * sampleRate);
    for (int i = 0; i < held + after; ++i)
    {
        if (i == held)
            e.releaseNote (48, 1);
        const auto [l, r] = e.tick (c);
        if (i >= held + after - (int)sampleRate)
            peak = std::max ({peak, std::abs (l), std::abs (r)});
    }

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
    state.counters["voices"] = e.active();
    state.counters["lastSecondPeak"] = peak;
}

void lightVoices (benchmark::State& state) { renderVoices (state, lightSound, false); }
void heavyVoices (benchmark::State& state) { renderVoices (state, heavySound(), true); }
void lightSilence (benchmark::State& state) { renderSilence (state, lightSound, false); }
void heavySilence (benchmark::State& state) { renderSilence (state, heavySound(), true); }
} // namespace

BENCHMARK (lightVoices)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (12);
BENCHMARK (heavyVoices)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (12);
BENCHMARK (lightSilence)->Unit (benchmark::kMicrosecond);
BENCHMARK (heavySilence)->Unit (benchmark::kMicrosecond);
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
