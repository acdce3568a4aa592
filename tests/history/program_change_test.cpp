/*
 * Checks that MIDI program changes load factory sounds at their exact sample when the processor
 * follows them. Each case plays a note into one processor, sends the case's events in the next
 * block, then renders two more blocks with takeProgramChange called between them. A second
 * processor renders the same note and loads each expected sound by hand at its sample, and the two
 * outputs must match sample for sample. The second test round-trips the follow switch through
 * saved project state.
 */
#include "plugin/Plugin.h"
#include "tests/common/MidiEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

struct Played
{
    std::vector<float> left, right;
    // Channels 0 and 1 of each block are appended, so a whole run can be compared at once.
    void add (const juce::AudioBuffer<float>& b)
    {
        left.insert (left.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        right.insert (right.end(), b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
    }
};

// Renders one block of the given length; splitting a block lets the expected run load a sound at
// an exact sample.
void render (KaveluneProcessor& p, Played& out, int samples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, samples);
    p.processBlock (buffer, midi);
    out.add (buffer);
}

void prepare (KaveluneProcessor& p)
{
    // No inputs, two outputs, 48 kHz.
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    // The gain is set before playing and checked later, to show a loaded sound leaves it at 0.6.
    p.setPhysical ("gain", 0.6f, false);
}

struct Case
{
    const char* name;
    bool follow;
    std::vector<std::pair<juce::MidiMessage, int>> events;
    // The factory sounds that should play, each from its sample; none when the change is ignored.
    std::vector<std::pair<int, int>> loads;
};

TEST (MidiProgramChange, PlaysTheFactorySoundFromItsSampleOnlyWhenFollowed)
{
    using M = juce::MidiMessage;
    // Program numbers load the factory sound of that number, on any channel including 16. Bank
    // select controllers change nothing, and 100 has no factory sound.
    const std::vector<Case> cases{
        {"followed", true, {{M::programChange (1, 5), 200}}, {{5, 200}}},
        {"on channel 16", true, {{M::programChange (16, 90), 37}}, {{90, 37}}},
        {"bank select is ignored",
         true,
         {{M::controllerEvent (1, 0, 3), 10}, {M::controllerEvent (1, 32, 1), 11}, {M::programChange (1, 12), 300}},
         {{12, 300}}},
        {"two in a block",
         true,
         {{M::programChange (1, 5), 100}, {M::programChange (1, 9), 400}},
         {{5, 100}, {9, 400}}},
        {"off", false, {{M::programChange (1, 5), 200}}, {}},
        {"no factory sound of that number", true, {{M::programChange (1, 100), 200}}, {}},
    };
    for (const auto& c : cases)
    {
        // The change as the instrument hears it.
        KaveluneProcessor p;
        prepare (p);
        // A new processor starts with following off.
        EXPECT_FALSE (p.followsProgramChanges());
        p.followProgramChanges (c.follow);
        Played heard;
        render (p, heard, blockSize, test::midiEvents ({{M::noteOn (1, 57, 0.9f), 0}}));
        juce::MidiBuffer midi;
        for (const auto& [m, at] : c.events)
            midi.addEvent (m, at);
        render (p, heard, blockSize, midi);
        render (p, heard, blockSize);
        // Both runs render plain blocks around this call, so the output must not differ once
        // takeProgramChange has run.
        p.takeProgramChange();
        render (p, heard, blockSize);

        // What it should hear: the sound loaded into the parameters at the change's sample.
        KaveluneProcessor q;
        prepare (q);
        Played expected;
        render (q, expected, blockSize, test::midiEvents ({{M::noteOn (1, 57, 0.9f), 0}}));
        int at = 0;
        for (const auto& [program, sample] : c.loads)
        {
            // For "two in a block": render 100 samples and load 5, render 300 more to reach 400
            // and load 9, then render the last 112.
            render (q, expected, sample - at);
            q.loadFactoryPreset (program, true);
            at = sample;
        }
        render (q, expected, blockSize - at);
        render (q, expected, blockSize);
        render (q, expected, blockSize);

        EXPECT_EQ (heard.left, expected.left) << c.name;
        EXPECT_EQ (heard.right, expected.right) << c.name;
        // Without a load, the current program stays 48, the sound a new processor starts on.
        EXPECT_EQ (p.getCurrentProgram(), c.loads.empty() ? 48 : c.loads.back().first) << c.name;
        EXPECT_EQ (p.parameters.getRawParameterValue ("gain")->load(), 0.6f) << c.name;
        // Only a loaded sound drops the mark the output level left.
        EXPECT_EQ (p.modified.load(), c.loads.empty()) << c.name;
    }
}

TEST (MidiProgramChange, TheSwitchIsKeptWithTheProject)
{
    for (const bool on : {true, false})
    {
        KaveluneProcessor p;
        p.followProgramChanges (on);
        juce::MemoryBlock project;
        p.getStateInformation (project);
        KaveluneProcessor q;
        // q starts from the opposite setting, so a match can only come from the restored state.
        q.followProgramChanges (!on);
        q.setStateInformation (project.getData(), (int)project.getSize());
        EXPECT_EQ (q.followsProgramChanges(), on);
    }
}
} // namespace
