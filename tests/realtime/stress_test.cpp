#include "audio_thread_watch.h"
#include "genome/Presets.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Random parameters (range ends included), random MIDI on every channel, random block sizes and
// sample rates: the output stays finite and off the soft clip's rail (tanhf reaches ±1 only once the
// mix before it runs away past about ±9), the audio thread never allocates nor waits, and
// once every key is released the voices die away.
class Stress : public ::testing::TestWithParam<unsigned>
{
protected:
    std::mt19937 rng{GetParam()};

    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    float unit() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); }

    // Normalised values with a fair share of exact range ends.
    float normalised()
    {
        const int pick = uniform (0, 9);
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : unit();
    }

    juce::MidiMessage randomMessage (std::vector<std::pair<int, int>>& down)
    {
        const int ch = uniform (1, 16);
        switch (uniform (0, 9))
        {
        case 0:
        case 1:
        case 2:
        {
            const int note = uniform (0, 127);
            down.emplace_back (ch, note);
            return juce::MidiMessage::noteOn (ch, note, (juce::uint8)uniform (1, 127));
        }
        case 3:
        case 4:
            if (!down.empty())
            {
                const auto k = (size_t)uniform (0, (int)down.size() - 1);
                const auto [c, n] = down[k];
                down.erase (down.begin() + (long)k);
                return juce::MidiMessage::noteOff (c, n);
            }
            return juce::MidiMessage::noteOff (ch, uniform (0, 127));
        case 5:
            return juce::MidiMessage::pitchWheel (ch, uniform (0, 16383));
        case 6:
            return juce::MidiMessage::controllerEvent (ch, 1, uniform (0, 127));
        case 7:
            return juce::MidiMessage::controllerEvent (ch, 64, uniform (0, 1) * 127);
        case 8:
            return juce::MidiMessage::controllerEvent (ch, uniform (0, 1) ? 121 : 120, 0);
        default:
            return uniform (0, 1) == 0 ? juce::MidiMessage::allNotesOff (ch) : juce::MidiMessage::allSoundOff (ch);
        }
    }
};

TEST_P (Stress, RandomEverything)
{
    KaveluneProcessor p;
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    auto& params = p.getParameters();

    for (int run = 0; run < 3; ++run)
    {
        const double rate = run == 0 ? 8000.0 : run == 1 ? 192000.0 : (double)uniform (8000, 192000);
        p.setPlayConfigDetails (0, 2, rate, 8192);
        p.prepareToPlay (rate, 8192);
        std::vector<std::pair<int, int>> down;
        watch::Breaches breaches;

        for (int block = 0; block < 40; ++block)
        {
            for (int k = uniform (0, 6); k > 0; --k)
                params[uniform (0, params.size() - 1)]->setValueNotifyingHost (normalised());
            if (uniform (0, 15) == 0)
                p.setCurrentProgram (uniform (-2, 97));
            p.auditionHeld = uniform (0, 3) == 0;
            p.panicRequested = uniform (0, 30) == 0;
            p.resetRequested = uniform (0, 20) == 0;

            const int n = uniform (0, 4) == 0 ? uniform (1, 8) : uniform (1, 8192);
            buffer.setSize (2, n, false, false, true);
            midi.clear();
            for (int e = uniform (0, 12); e > 0; --e)
                midi.addEvent (randomMessage (down), uniform (0, n - 1));

            watch::arm();
            p.processBlock (buffer, midi);
            breaches += watch::disarm();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (s)) << "run " << run << " block " << block;
                    ASSERT_LT (std::abs (s), 1.0f) << "run " << run << " block " << block;
                }
        }
        EXPECT_EQ (breaches, watch::Breaches{}) << "run " << run;

        // Release everything and shorten the tails, then let them run out.
        midi.clear();
        for (const auto& [ch, note] : down)
            midi.addEvent (juce::MidiMessage::noteOff (ch, note), 0);
        for (int ch = 1; ch <= 16; ++ch)
            midi.addEvent (juce::MidiMessage::controllerEvent (ch, 64, 0), 0);
        p.auditionHeld = false;
        p.setPhysical ("bloom", 0.0f, false);
        p.setPhysical ("g14", 0.0f, false);
        for (int engine : {1, 0})
        {
            p.setPhysical ("engine", (float)engine, false);
            for (int i = 0; i < (int)rate / 512 + 2; ++i)
            {
                buffer.setSize (2, 512, false, false, true);
                p.processBlock (buffer, midi);
            }
            EXPECT_EQ (p.activeVoices.load(), 0) << "stuck notes on engine " << engine << ", run " << run;
        }
        EXPECT_EQ (p.engine.preview.note, -1);
    }
}

INSTANTIATE_TEST_SUITE_P (Seeds, Stress, ::testing::Values (1u, 2u, 3u, 0xC0FFEEu));
} // namespace
