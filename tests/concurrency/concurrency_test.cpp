#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace juce
{
// The framework's own message pump step (what its modal loops use on Linux).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

void pumpMessages()
{
    for (int i = 0; i < 50 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

TEST (Concurrency, AudioAutomationStateAndPlayerActionsAtOnce)
{
    KaveluneProcessor p;
    p.setPlayConfigDetails (0, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    const auto soundFile = juce::File::createTempFile (".kavelune");
    p.loadFactoryPreset (83, false);
    p.savePatchFile (soundFile);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> badSample{false};

    std::thread audio (
        [&]
        {
            std::mt19937 rng (7);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (2048);
            while (!stop.load())
            {
                midi.clear();
                const int ch = (int)(rng() % 16) + 1;
                const int note = 30 + (int)(rng() % 60);
                midi.addEvent (juce::MidiMessage::noteOn (ch, note, 0.8f), (int)(rng() % 256));
                midi.addEvent (juce::MidiMessage::noteOff (ch, (note + 7) % 128), (int)(rng() % 256));
                midi.addEvent (juce::MidiMessage::pitchWheel (ch, (int)(rng() % 16384)), (int)(rng() % 256));
                midi.addEvent (juce::MidiMessage::controllerEvent (ch, 1, (int)(rng() % 128)), (int)(rng() % 256));
                midi.addEvent (juce::MidiMessage::controllerEvent (ch, 70 + (int)(rng() % 8), (int)(rng() % 128)),
                               (int)(rng() % 256));
                const juce::uint8 retune[] = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, (juce::uint8)note,
                                              62,   0,    0,    0xF7};
                if (rng() % 8 == 0)
                    midi.addEvent (retune, (int)sizeof (retune), (int)(rng() % 256));
                if (rng() % 40 == 0)
                    midi.addEvent (juce::MidiMessage::allNotesOff (ch), 128);
                p.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 1.0f)
                            badSample = true;
                ++blocks;
            }
        });

    std::thread host (
        [&]
        {
            std::mt19937 rng (11);
            auto& params = p.getParameters();
            juce::MemoryBlock state;
            while (!stop.load())
            {
                params[(int)(rng() % (unsigned)params.size())]->setValueNotifyingHost ((float)(rng() % 1001) / 1000.0f);
                switch (rng() % 4)
                {
                case 0:
                    p.setCurrentProgram ((int)(rng() % 96));
                    break;
                case 1:
                    p.getStateInformation (state);
                    break;
                case 2:
                    if (state.getSize() > 0)
                        p.setStateInformation (state.getData(), (int)state.getSize());
                    break;
                default:
                    p.getCurrentProgram();
                    break;
                }
            }
        });

    // This thread is the message thread: the player's actions, the window's timers and the framework's.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    editor->setSize (1280, 860);
    std::mt19937 rng (13);
    const auto until = Clock::now() + std::chrono::milliseconds (1500);
    while (Clock::now() < until)
    {
        juce::String error;
        switch (rng() % 10)
        {
        case 7:
            p.learnController (rng() % 2 == 0 ? "alien" : "tempo");
            break;
        case 8:
            if (rng() % 2 == 0)
                p.loadScale ("Five\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n", error);
            else
                p.useStandardTuning();
            break;
        case 9:
            p.forgetAllControllers();
            break;
        case 0:
            p.captureSound();
            break;
        case 1:
            p.newBranches();
            break;
        case 2:
            p.loadPatchFile (soundFile);
            break;
        case 3:
            p.panicRequested = true;
            break;
        case 4:
            p.resetRequested = true;
            break;
        case 5:
            p.auditionHeld = !p.auditionHeld.load();
            break;
        default:
            p.setPhysical ("x", (float)(rng() % 100) / 100.0f, true);
            break;
        }
        p.controls();
        p.soundName();
        p.tuningName();
        p.handLearnedValuesToHost();
        pumpMessages();
    }
    editor.reset();
    stop = true;
    audio.join();
    host.join();
    soundFile.deleteFile();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_FALSE (badSample.load());

    // The sound ends consistent: every parameter in range and a quiet engine after a panic.
    const auto c = p.controls();
    EXPECT_GE (c.seed, 1);
    EXPECT_LE (c.seed, 65535);
    for (float g : c.genes)
    {
        EXPECT_GE (g, 0.0f);
        EXPECT_LE (g, 1.0f);
    }
    p.auditionHeld = false;
    p.panicRequested = true;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer none;
    p.processBlock (buffer, none);
    EXPECT_EQ (p.activeVoices.load(), 0);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}
} // namespace
