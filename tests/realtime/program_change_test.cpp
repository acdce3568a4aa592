#include "audio_thread_watch.h"
#include "genome/Presets.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

namespace
{
// Followed program changes, to every factory sound and past them, play without touching the heap or a lock; the
// window takes each into the parameters between blocks, outside the watched section.
TEST (RealTime, FollowedProgramChangesNeverAllocateNorWait)
{
    KaveluneProcessor p;
    p.followProgramChanges (true);
    p.setPlayConfigDetails (0, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    watch::Breaches breaches;
    for (int program = 0; program < 128; ++program)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + program % 24, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, program % 3), 10);
        midi.addEvent (juce::MidiMessage::programChange (1 + program % 16, program), 20 + program);
        midi.addEvent (juce::MidiMessage::programChange (1, (program * 7) % 128), 200);
        watch::arm();
        p.processBlock (buffer, midi);
        breaches += watch::disarm();
        if (program % 2 == 0)
            p.takeProgramChange();
    }
    EXPECT_EQ (breaches, watch::Breaches{});
}
} // namespace
