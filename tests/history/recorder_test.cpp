#include "plugin/Plugin.h"
#include "tests/common/MidiEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
float x (const kav::SoundStep& s) { return s.values[(size_t)kav::parameterIndex ("x")]; }

// A galaxy drag as the window makes it: gestures open on press, the star written on every move.
void drag (KaveluneProcessor& p, const std::vector<float>& positions)
{
    auto* px = p.parameters.getParameter ("x");
    auto* py = p.parameters.getParameter ("y");
    px->beginChangeGesture();
    py->beginChangeGesture();
    for (const float position : positions)
    {
        p.setPhysical ("x", position, false);
        p.setPhysical ("y", 1.0f - position, false);
        p.sounds.poll();
    }
    px->endChangeGesture();
    py->endChangeGesture();
    p.sounds.poll();
}

TEST (SoundRecorder, RecordsEveryKindOfChangeAndWalksBackExactly)
{
    KaveluneProcessor p;
    auto& sounds = p.sounds;
    auto& history = sounds.history;
    sounds.poll();
    ASSERT_EQ (history.size(), 1u);
    const auto start = sounds.now();

    // Twenty positions of one drag: one step.
    std::vector<float> positions;
    for (int k = 1; k <= 20; ++k)
        positions.push_back (0.5f + 0.02f * (float)k);
    drag (p, positions);
    EXPECT_EQ (history.size(), 2u);
    const auto dragged = sounds.now();
    EXPECT_TRUE (dragged.modified);

    // A knob turned in one gesture: one step.
    auto* matter = p.parameters.getParameter ("matter");
    matter->beginChangeGesture();
    for (const float v : {0.1f, 0.2f, 0.3f})
    {
        matter->setValueNotifyingHost (v);
        sounds.poll();
    }
    matter->endChangeGesture();
    sounds.poll();
    EXPECT_EQ (history.size(), 3u);

    // HOME as the window does it, then a whole-sound action.
    p.setPhysical ("x", 0.5f, true);
    p.setPhysical ("y", 0.5f, true);
    sounds.recordWhole();
    EXPECT_EQ (history.size(), 4u);
    p.captureSound();
    sounds.recordWhole();
    EXPECT_EQ (history.size(), 5u);

    // The host changes the program, and restores a project: each a step, without a mark.
    p.setCurrentProgram (7);
    sounds.poll();
    EXPECT_EQ (history.size(), 6u);
    EXPECT_EQ (history.current()->name, kav::presets[7].name);
    EXPECT_FALSE (history.current()->modified);
    juce::MemoryBlock project;
    {
        KaveluneProcessor other;
        other.loadFactoryPreset (30, false);
        other.getStateInformation (project);
    }
    p.setStateInformation (project.getData(), (int)project.getSize());
    sounds.poll();
    EXPECT_EQ (history.size(), 7u);

    // Back to the drag's end: the exact values, name and mark.
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE (sounds.back());
    EXPECT_EQ (sounds.now().values, dragged.values);
    EXPECT_EQ (sounds.now().name, dragged.name);
    EXPECT_TRUE (p.modified.load());
    // Going back records nothing.
    sounds.poll();
    EXPECT_EQ (history.size(), 7u);

    ASSERT_TRUE (sounds.back());
    EXPECT_EQ (sounds.now().values, start.values);
    EXPECT_FALSE (p.modified.load());
    EXPECT_FALSE (sounds.back());

    ASSERT_TRUE (sounds.forward());
    EXPECT_EQ (sounds.now().values, dragged.values);

    // A change now cuts the way ahead.
    drag (p, {0.1f});
    EXPECT_EQ (history.size(), 3u);
    EXPECT_FALSE (sounds.forward());
}

TEST (SoundRecorder, AChangeNotYetTakenInIsAStepToComeBackTo)
{
    KaveluneProcessor p;
    p.sounds.poll();
    const auto before = p.sounds.now();
    p.setPhysical ("x", 0.9f, true);
    const auto moved = p.sounds.now();
    // Ctrl+Z before the window's clock looked: back to the sound before the move, and forward to it again.
    ASSERT_TRUE (p.sounds.back());
    EXPECT_EQ (p.sounds.now().values, before.values);
    ASSERT_TRUE (p.sounds.forward());
    EXPECT_EQ (p.sounds.now().values, moved.values);
}

TEST (SoundRecorder, LearnedControllersMakeBurstsNotGestures)
{
    KaveluneProcessor p;
    p.sounds.poll();
    p.controllerBindings.bind (74, kav::parameterIndex ("alien"));
    p.setPlayConfigDetails (0, 2, 48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    // A controller sweep handed on to the host in three turns, then the sound's own gesture: the gesture never
    // folds into the sweep, nor the sweep into a gesture.
    for (int value : {10, 20, 30})
    {
        auto midi = test::midiEvents ({{juce::MidiMessage::controllerEvent (1, 74, value), 0}});
        p.processBlock (buffer, midi);
        p.handLearnedValuesToHost();
        p.sounds.poll();
    }
    const auto sweeps = p.sounds.history.size();
    EXPECT_GE (sweeps, 2u);
    drag (p, {0.8f});
    EXPECT_EQ (p.sounds.history.size(), sweeps + 1);
}

TEST (SoundRecorder, ReturningToAStepIsAStepOfItsOwn)
{
    KaveluneProcessor p;
    p.sounds.poll();
    drag (p, {0.2f});
    const auto first = p.sounds.now();
    drag (p, {0.7f});
    drag (p, {0.9f});
    ASSERT_EQ (p.sounds.history.size(), 4u);

    ASSERT_TRUE (p.sounds.returnTo (p.sounds.history.at (1)));
    EXPECT_EQ (p.sounds.now().values, first.values);
    EXPECT_EQ (p.sounds.history.size(), 5u);
    EXPECT_EQ (x (*p.sounds.history.current()), x (first));
    ASSERT_TRUE (p.sounds.back());
    EXPECT_EQ (x (p.sounds.now()), 0.9f);
}

TEST (SoundRecorder, OwnSoundsComeBackUnderTheirName)
{
    KaveluneProcessor p;
    p.sounds.poll();
    const auto folder = juce::File::createTempFile ("kav-history");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Night drive.kavelune");
    drag (p, {0.3f});
    ASSERT_TRUE (p.savePatchFile (file));
    p.sounds.poll();
    p.loadFactoryPreset (3, true);
    p.sounds.poll();

    ASSERT_TRUE (p.sounds.back());
    EXPECT_EQ (p.soundName(), "Night drive");
    EXPECT_FALSE (p.modified.load());
    folder.deleteRecursively();
}
} // namespace
