// The plug-in's processBlock in silence: microseconds per block of 512 samples at 48 kHz, after a note
// held for half a second has been released and its tails have had 90 s to decay.
#include "genome/Presets.h"
#include "plugin/Plugin.h"
#include "tests/common/ScopedDataHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The index of the factory preset with exactly this name. When none matches it falls back to
// preset 0, so the benchmark still runs.
int soundNamed (const char* name)
{
    for (int i = 0; i < kav::numPresets; ++i)
        if (std::strcmp (kav::presets[(size_t)i].name, name) == 0)
            return i;
    return 0;
}

void silence (benchmark::State& state, const char* name, bool effectsUp)
{
    KaveluneProcessor p;
    // No inputs and two outputs, set before prepareToPlay so the processor prepares for stereo.
    p.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    p.loadFactoryPreset (soundNamed (name), false);
    if (effectsUp)
        for (const char* id : {"resonator", "shatter", "space", "halo"})
            p.setPhysical (id, 0.9f, false);
    state.SetLabel (name);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Counted in blocks: 0.5 · 48000 / 512 = 46 (46.875 truncated) and 90 · 48000 / 512 = 8437
    // (8437.5 truncated).
    const int held = (int)(0.5 * sampleRate / blockSize), after = (int)(90.0 * sampleRate / blockSize);
    float peak = 0.0f;
    for (int block = 0; block < held + after; ++block)
    {
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
        if (block == held)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        p.processBlock (buffer, midi);
        // The peak over the last 93 blocks (93.75 truncated), about the final second, taken from
        // channel 0 only.
        if (block >= held + after - (int)(sampleRate / blockSize))
            peak = std::max (peak, buffer.getMagnitude (0, blockSize));
    }

    for (auto _ : state)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        // Reading the block's last sample keeps the render from being optimised away.
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }
    state.counters["lastSecondPeak"] = peak;
}

void lightSilence (benchmark::State& state) { silence (state, "Quartz Heartbeat", false); }
void heavySilence (benchmark::State& state) { silence (state, "Chrome Organ Hit", true); }
} // namespace

BENCHMARK (lightSilence)->Unit (benchmark::kMicrosecond);
BENCHMARK (heavySilence)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The framework's GUI initialiser is set up before any processor exists and lasts until main
    // returns.
    juce::ScopedJuceInitialiser_GUI framework;
    test::ScopedDataHome noOwnSounds;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
