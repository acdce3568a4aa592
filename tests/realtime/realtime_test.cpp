#include "audio_thread_watch.h"
#include "genome/Presets.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{
TEST (AudioThreadWatch, SeesAllocationsLocksAndWaits)
{
    std::mutex mutex;
    juce::CriticalSection section;
    juce::WaitableEvent event;
    watch::arm();
    auto* v = new std::vector<int> (100);
    {
        const std::lock_guard<std::mutex> held (mutex);
        const juce::ScopedLock inSection (section);
    }
    event.wait (1);
    const auto seen = watch::disarm();
    delete v;
    EXPECT_GE (seen.allocations, 2u);
    if (watch::seesWaits)
    {
        EXPECT_GE (seen.waits, 3u);
    }
}

// Every factory sound, with chords, wheels, sustain, the audition voice, learned controllers and tunings, renders
// without touching the heap or a lock; sounds and tunings change between blocks, outside the watched section.
TEST (RealTime, ProcessBlockNeverAllocatesNorWaits)
{
    KaveluneProcessor p;
    p.setPlayConfigDetails (0, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    p.controllerBindings.bind (74, kav::parameterIndex ("alien"));
    p.controllerBindings.bind (20, kav::parameterIndex ("chord"));
    const std::uint8_t tuningChange[] = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 64, 63, 0x40, 0x00, 0xF7};

    for (int sound = 0; sound < kav::numPresets; ++sound)
    {
        juce::String error;
        if (sound % 3 == 0)
            p.loadScale ("Seven\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n", error);
        else if (sound % 3 == 1)
            p.useStandardTuning();
        p.learnController ("bloom");
        p.loadFactoryPreset (sound, false);
        p.setPhysical ("space", 0.9f, false);
        p.setPhysical ("halo", 0.9f, false);
        p.setPhysical ("shatter", 0.5f, false);
        if (sound % 7 == 0)
            p.soundChanged = true;
        p.keyboardState.noteOn (1, 72, 0.5f);

        watch::Breaches breaches;
        for (int block = 0; block < 6; ++block)
        {
            midi.clear();
            if (block == 0)
                for (int k = 0; k < 14; ++k)
                    midi.addEvent (juce::MidiMessage::noteOn (1 + k % 3, 40 + k * 3, 0.8f), k * 7);
            if (block == 1)
            {
                midi.addEvent (juce::MidiMessage::pitchWheel (2, 15000), 10);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 20);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 30);
                // Incomplete, as a host that hands over raw bytes may send them: the block drops them.
                const juce::uint8 shortNoteOn[] = {0x90, 60};
                midi.addEvent (shortNoteOn, 2, 40);
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 71, 12), 45); // learned here
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 74, 90), 50);
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 20, 127), 60);
                midi.addEvent (tuningChange, (int)sizeof (tuningChange), 80);
            }
            if (block == 3)
                for (int k = 0; k < 14; ++k)
                    midi.addEvent (juce::MidiMessage::noteOff (1 + k % 3, 40 + k * 3), 100 + k);
            if (block == 4)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 300);
            p.auditionHeld = block == 2;
            p.resetRequested = block == 5;

            watch::arm();
            p.processBlock (buffer, midi);
            breaches += watch::disarm();
        }
        p.keyboardState.noteOff (1, 72, 0.0f);
        EXPECT_EQ (breaches, watch::Breaches{}) << kav::presets[(size_t)sound].name;
        EXPECT_EQ (p.controllerOf ("bloom"), 71);
        p.handLearnedValuesToHost();
    }
}

// Tails decaying into the engine's rest, blocks at rest, and a note waking it mid-block: no allocation
// or wait anywhere on the way, the rest's samples exact zeros, and the woken note as from a fresh start.
TEST (RealTime, RestAndWakeNeverAllocateNorWait)
{
    const int sound = 6, n = 512;
    KaveluneProcessor p, fresh;
    for (KaveluneProcessor* x : {&p, &fresh})
    {
        x->loadFactoryPreset (sound, false);
        x->setPlayConfigDetails (0, 2, 48000.0, n);
        x->prepareToPlay (48000.0, n);
    }
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    watch::Breaches breaches;
    int block = 0;
    for (; block < 3000 && !p.engine.resting; ++block)
    {
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.9f), 0);
        if (block == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        watch::arm();
        p.processBlock (buffer, midi);
        breaches += watch::disarm();
    }
    ASSERT_TRUE (p.engine.resting) << "no rest within 32 s";

    std::vector<float> rested, woken;
    auto keep = [] (std::vector<float>& out, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            out.insert (out.end(), {b.getSample (0, i), b.getSample (1, i)});
    };
    for (int k = 0; k < 4; ++k)
    {
        midi.clear();
        if (k == 2)
            midi.addEvent (juce::MidiMessage::noteOn (2, 60, 0.8f), 100);
        watch::arm();
        p.processBlock (buffer, midi);
        breaches += watch::disarm();
        keep (rested, buffer);
    }
    EXPECT_EQ (breaches, watch::Breaches{});

    for (int k = 0; k < 2; ++k)
    {
        midi.clear();
        if (k == 0)
            midi.addEvent (juce::MidiMessage::noteOn (2, 60, 0.8f), 0);
        fresh.processBlock (buffer, midi);
        keep (woken, buffer);
    }
    const auto wake = (std::size_t) (2 * (2 * n + 100));
    for (std::size_t i = 0; i < wake; ++i)
        ASSERT_EQ (rested[i], 0.0f) << "sample " << i / 2;
    for (std::size_t i = wake; i < rested.size(); ++i)
        ASSERT_EQ (rested[i], woken[i - wake]) << "sample " << i / 2;
    EXPECT_GT (std::abs (rested.back()), 1e-4f);
}

// Samples that are not finite or that sit on the soft clip's rail: tanhf reaches ±1 only once the mix
// before it runs past about ±9, a runaway the clip would hide. The comparison is false for NaN too.
int outsideTheClip (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::abs (buffer.getSample (ch, i)) < 1.0f ? 0 : 1;
    return count;
}

// Every factory sound, at three rates, with chords held across the keyboard: finite output inside the clip.
TEST (RealTime, EverySoundStaysFiniteAndBounded)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int sound = 0; sound < kav::numPresets; sound += 1)
        {
            KaveluneProcessor p;
            p.loadFactoryPreset (sound, false);
            p.setPlayConfigDetails (0, 2, rate, 1024);
            p.prepareToPlay (rate, 1024);
            juce::AudioBuffer<float> buffer (2, 1024);
            float peak = 0.0f;
            int outside = 0;
            for (int block = 0; block < 12; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 0)
                    for (int note : {24, 36, 48, 55, 60, 63, 67, 72, 84, 96, 108, 120})
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
                if (block == 8)
                    for (int note : {24, 36, 48, 55, 60, 63, 67, 72, 84, 96, 108, 120})
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                p.processBlock (buffer, midi);
                outside += outsideTheClip (buffer);
                peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
            }
            EXPECT_EQ (outside, 0) << sound << " at " << rate;
            EXPECT_GT (peak, 0.0f) << sound << " at " << rate;
        }
}

TEST (RealTime, ExtremeSampleRatesWork)
{
    for (double rate : {8000.0, 192000.0, 4000.0, 384000.0})
    {
        KaveluneProcessor p;
        p.setPlayConfigDetails (0, 2, rate, 256);
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (p.engine.sampleRate, std::clamp (rate, 8000.0, 192000.0));
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        float peak = 0.0f;
        int outside = 0;
        for (int block = 0; block < 40; ++block)
        {
            p.processBlock (buffer, midi);
            outside += outsideTheClip (buffer);
            peak = std::max (peak, buffer.getMagnitude (0, 256));
        }
        EXPECT_EQ (outside, 0) << rate;
        EXPECT_GT (peak, 0.0f) << rate;
    }
}
} // namespace
