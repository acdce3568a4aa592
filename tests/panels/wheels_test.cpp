#include "tests/common/EditorTesting.h"
#include "editor/Performance.h"

#include <gtest/gtest.h>

namespace
{
using test::raw;
using test::setPlain;

struct WheelsView : ::testing::Test
{
    KaveluneProcessor processor;
    kavui::Wheels view{processor};

    void SetUp() override { view.setSize (760, 427); }

    // Presses the wheel at its centre and drags it to `y` (local to the wheel).
    static void pressAndDrag (juce::Slider& wheel, float y)
    {
        const auto centre = wheel.getLocalBounds().getCentre().toFloat();
        wheel.mouseDown (test::mouse (wheel, centre));
        wheel.mouseDrag (test::mouse (wheel, {centre.x, y}, {}, centre));
    }

    static void release (juce::Slider& wheel, float y)
    {
        const auto centre = wheel.getLocalBounds().getCentre().toFloat();
        wheel.mouseUp (test::mouse (wheel, {centre.x, y}, {}, centre));
    }
};

TEST_F (WheelsView, PitchWheelSendsItsPositionAndSpringsBackOnRelease)
{
    auto& wheel = view.pitchSlider;
    pressAndDrag (wheel, -100.0f);
    EXPECT_EQ (processor.screenPitch.load(), 1.0f);
    EXPECT_TRUE (processor.screenPitchMoved.exchange (false));

    release (wheel, -100.0f);
    EXPECT_EQ (wheel.getValue(), 0.0);
    EXPECT_EQ (processor.screenPitch.load(), 0.0f);
    EXPECT_TRUE (processor.screenPitchMoved.load());
    EXPECT_FALSE (processor.screenModMoved.load());
}

TEST_F (WheelsView, ModWheelLatchesWhereItIsLetGoAndDoubleClickZeroesIt)
{
    auto& wheel = view.modSlider;
    const float y = (float)wheel.getHeight() * 0.3f;
    pressAndDrag (wheel, y);
    const auto held = wheel.getValue();
    ASSERT_GT (held, 0.4);
    ASSERT_LT (held, 0.9);
    EXPECT_FLOAT_EQ (processor.screenMod.load(), (float)held);
    EXPECT_TRUE (processor.screenModMoved.exchange (false));

    release (wheel, y);
    EXPECT_EQ (wheel.getValue(), held);
    EXPECT_FLOAT_EQ (processor.screenMod.load(), (float)held);
    EXPECT_FALSE (processor.screenModMoved.load()) << "releasing the mod wheel sends nothing";

    const auto centre = wheel.getLocalBounds().getCentre().toFloat();
    wheel.mouseDoubleClick (test::mouse (wheel, centre, {}, {}, 2));
    EXPECT_EQ (wheel.getValue(), 0.0);
    EXPECT_EQ (processor.screenMod.load(), 0.0f);
    EXPECT_TRUE (processor.screenModMoved.load());
}

TEST_F (WheelsView, ALatchedModWheelStaysWhereItIsLetGoWhetherOrNotAudioRuns)
{
    processor.prepareToPlay (48000.0, 64);
    auto& wheel = view.modSlider;
    const float y = (float)wheel.getHeight() * 0.3f;
    pressAndDrag (wheel, y);
    release (wheel, y);
    const auto held = (float)wheel.getValue();
    ASSERT_GT (held, 0.4f);

    // The host processes no audio: the processor's wheel read-out has not moved yet.
    ASSERT_EQ (processor.modWheel.load(), 0.0f);
    view.timerCallback();
    EXPECT_FLOAT_EQ ((float)wheel.getValue(), held);

    // Audio runs again: the block takes the on-screen wheel and reports it back.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor.modWheel.load(), held);
    view.timerCallback();
    EXPECT_FLOAT_EQ ((float)wheel.getValue(), held);

    // RESET WHEELS clears a move no block has taken yet as well.
    pressAndDrag (wheel, y * 2.0f);
    release (wheel, y * 2.0f);
    ASSERT_TRUE (processor.screenModMoved.load());
    test::click (view.resetButton);
    view.timerCallback();
    EXPECT_EQ (wheel.getValue(), 0.0);
}

TEST_F (WheelsView, FollowsTheHardwareWheelsWithoutSendingThemBack)
{
    processor.pitchWheel = -0.5f;
    processor.modWheel = 0.3f;
    view.timerCallback();

    EXPECT_FLOAT_EQ ((float)view.pitchSlider.getValue(), -0.5f);
    EXPECT_FLOAT_EQ ((float)view.modSlider.getValue(), 0.3f);
    EXPECT_FALSE (processor.screenPitchMoved.load());
    EXPECT_FALSE (processor.screenModMoved.load());
}

TEST_F (WheelsView, ResetCentresTheWheelsAndKeepsRoutesAndDepths)
{
    setPlain (processor, "pitchRoute", 3.0f);
    setPlain (processor, "modDepth", 0.4f);
    setPlain (processor, "bendRange", 7.0f);
    processor.pitchWheel = 0.7f;
    processor.modWheel = 0.6f;
    view.timerCallback();

    view.resetButton.triggerClick();
    test::deliverMessages();

    EXPECT_TRUE (processor.resetRequested.load());
    EXPECT_EQ (processor.pitchWheel.load(), 0.0f);
    EXPECT_EQ (processor.modWheel.load(), 0.0f);
    EXPECT_EQ (view.pitchSlider.getValue(), 0.0);
    EXPECT_EQ (view.modSlider.getValue(), 0.0);
    EXPECT_FALSE (processor.screenPitchMoved.load()) << "the reset request alone clears the wheels";
    EXPECT_FALSE (processor.screenModMoved.load());
    EXPECT_EQ (raw (processor, "pitchRoute"), 3.0f);
    EXPECT_FLOAT_EQ (raw (processor, "modDepth"), 0.4f);
    EXPECT_EQ (raw (processor, "bendRange"), 7.0f);
}

TEST_F (WheelsView, DepthsReadAndTypeAsPercentages)
{
    setPlain (processor, "modDepth", 0.85f);
    EXPECT_EQ (test::textBoxOf (view.modDepthSlider)->getText(), "85 %");

    test::type (view.pitchDepthSlider, "40");
    EXPECT_FLOAT_EQ (raw (processor, "pitchDepth"), 0.4f);
    EXPECT_EQ (test::textBoxOf (view.pitchDepthSlider)->getText(), "40 %");

    test::type (view.modDepthSlider, "7 %");
    EXPECT_FLOAT_EQ (raw (processor, "modDepth"), 0.07f);
}

TEST_F (WheelsView, BoxesSetTheirParameters)
{
    EXPECT_EQ (view.bendRangeBox.getNumItems(), 24);
    EXPECT_EQ (view.bendRangeBox.getItemText (0), "+/- 1 semitones");
    EXPECT_EQ (view.bendRangeBox.getItemText (23), "+/- 24 semitones");

    const struct
    {
        juce::ComboBox& box;
        int itemIndex;
        const char* id;
        float expected;
    } cases[] = {{view.bendRangeBox, 11, "bendRange", 12.0f},
                 {view.bendRangeBox, 0, "bendRange", 1.0f},
                 {view.pitchRouteBox, 6, "pitchRoute", 6.0f},
                 {view.modRouteBox, 6, "modRoute", 6.0f}};
    for (const auto& c : cases)
    {
        c.box.setSelectedItemIndex (c.itemIndex, juce::sendNotificationSync);
        EXPECT_EQ (raw (processor, c.id), c.expected) << c.id;
    }
    EXPECT_EQ (view.modRouteBox.getText(), "Vibrato");
}

TEST_F (WheelsView, LegacySoundsKeepTheirBendRange)
{
    const struct
    {
        float engine;
        bool bendRangeEnabled;
        const char* hint;
    } cases[] = {
        {0.0f, false, "Legacy v0.1 keeps its original +/-2 pitch range. Choose a factory sound for the new engine."},
        {1.0f, true, "Hardware wheels work live. Routes, depths and range are saved; wheel positions are transient."},
    };
    for (const auto& c : cases)
    {
        setPlain (processor, "engine", c.engine);
        view.timerCallback();
        EXPECT_EQ (view.bendRangeBox.isEnabled(), c.bendRangeEnabled) << c.engine;
        EXPECT_EQ (view.hintText(), c.hint);
        EXPECT_TRUE (view.pitchRouteBox.isEnabled());
    }
}

TEST (PerformancePanel, HoldsBothViewsInItsTabs)
{
    KaveluneProcessor processor;
    kavui::PerformancePanel panel (processor);
    panel.setSize (762, 457);

    EXPECT_EQ (panel.tabs.getNumTabs(), 2);
    EXPECT_EQ (panel.tabs.getTabNames(), juce::StringArray ({"WHEELS", "LOOP / ACID / STABS"}));
    EXPECT_EQ (panel.tabs.getTabContentComponent (0), &panel.wheels);
    EXPECT_EQ (panel.tabs.getTabContentComponent (1), &panel.rhythm);
    EXPECT_EQ (panel.tabs.getBounds(), juce::Rectangle<int> (1, 1, 760, 455));
    EXPECT_EQ (panel.tabs.getTabbedButtonBar().getHeight(), 28);
}
} // namespace
