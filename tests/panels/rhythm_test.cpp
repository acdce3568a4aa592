#include "tests/common/EditorTesting.h"
#include "editor/Performance.h"
#include "engine/PatternClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using test::raw;
using test::setPlain;

struct RhythmView : ::testing::Test
{
    KaveluneProcessor processor;
    kavui::Rhythm view{processor};

    // 16 cells of exactly 36 pixels.
    static constexpr int width = 24 + 16 * 36;
    static constexpr int height = 230;

    void SetUp() override { view.setSize (width, height); }

    // The colour inside cell j, left of its number.
    juce::Colour cellColour (const juce::Image& image, int j) const
    {
        return image.getPixelAt (j * 36 + 12 + 4, height - 57 + 12);
    }

    // The brightest pixel of cell j's middle band, as the sum of its channels: its number's colour where a stroke
    // covers a pixel (the marks lie above and below the band).
    int brightest (const juce::Image& image, int j) const
    {
        int best = 0;
        for (int x = j * 36 + 12; x < j * 36 + 12 + 33; ++x)
            for (int y = height - 51; y < height - 38; ++y)
            {
                const auto c = image.getPixelAt (x, y);
                best = std::max (best, c.getRed() + c.getGreen() + c.getBlue());
            }
        return best;
    }

    // What the view shows after its next tick.
    juce::Image draw()
    {
        view.timerCallback();
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }
};

void expectColour (juce::Colour actual, juce::Colour expected, int j)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b) <= 2; };
    EXPECT_TRUE (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) &&
                 near (actual.getBlue(), expected.getBlue()))
        << "cell " << j << ": " << actual.toDisplayString (false) << " instead of " << expected.toDisplayString (false);
}

TEST_F (RhythmView, ControlsAreEnabledByEngineAndHostTempo)
{
    const struct
    {
        float engine;
        bool sync, hostTempo;
        bool tempoEnabled, sequencerEnabled;
    } cases[] = {
        {1.0f, true, true, false, true},   {1.0f, true, false, true, true},  {1.0f, false, true, true, true},
        {0.0f, false, false, true, false}, {0.0f, true, true, false, false},
    };
    for (const auto& c : cases)
    {
        setPlain (processor, "engine", c.engine);
        setPlain (processor, "sync", c.sync ? 1.0f : 0.0f);
        processor.displayHostTempo = c.hostTempo;
        view.timerCallback();

        SCOPED_TRACE (::testing::Message() << "engine " << c.engine << " sync " << c.sync << " host " << c.hostTempo);
        EXPECT_EQ (view.tempoSlider.isEnabled(), c.tempoEnabled);
        EXPECT_EQ (view.patternBox.isEnabled(), c.sequencerEnabled);
        EXPECT_EQ (view.chordBox.isEnabled(), c.sequencerEnabled);
        EXPECT_EQ (view.acidSlider.isEnabled(), c.sequencerEnabled);
        EXPECT_TRUE (view.gateSlider.isEnabled());
        EXPECT_TRUE (view.syncButton.isEnabled());
        EXPECT_EQ (view.helpText(), c.sequencerEnabled ? "HOLD A NOTE  /  ACCENTS + RESTS + SLIDES  /  16 STEPS"
                                                       : "CHOOSE A NEW FACTORY SOUND TO USE THE SEQUENCER");
    }
}

TEST_F (RhythmView, StatusLineShowsLockAndTempo)
{
    const struct
    {
        bool locked;
        float tempo;
        const char* text;
    } cases[] = {{true, 128.0f, "HOST LOCK  128.0 BPM"},
                 {false, 145.0f, "AUDITION  145.0 BPM"},
                 {false, 87.44f, "AUDITION  87.4 BPM"},
                 {true, 400.0f, "HOST LOCK  400.0 BPM"}};
    for (const auto& c : cases)
    {
        processor.displayLocked = c.locked;
        processor.displayTempo = c.tempo;
        view.timerCallback();
        EXPECT_EQ (view.labels[4].getText(), c.text);
    }
}

TEST_F (RhythmView, ControlsReachTheirParameters)
{
    EXPECT_EQ (view.patternBox.getNumItems(), 25);
    EXPECT_EQ (view.patternBox.getItemText (0), "Off / play normal notes");
    EXPECT_EQ (view.patternBox.getItemText (1), "01  Chrome 303");
    EXPECT_EQ (view.patternBox.getItemText (24), "24  Event Spiral");

    view.patternBox.setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (raw (processor, "pattern"), 5.0f);
    view.chordBox.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (raw (processor, "chord"), 3.0f);

    test::type (view.gateSlider, "40");
    EXPECT_FLOAT_EQ (raw (processor, "stepGate"), 0.4f);
    test::type (view.acidSlider, "75 %");
    EXPECT_FLOAT_EQ (raw (processor, "acid"), 0.75f);
    test::type (view.tempoSlider, "120");
    EXPECT_FLOAT_EQ (raw (processor, "tempo"), 120.0f);
    EXPECT_EQ (test::textBoxOf (view.tempoSlider)->getText(), "120.0 BPM");

    setPlain (processor, "sync", 1.0f);
    view.syncButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (raw (processor, "sync"), 0.0f);
}

TEST_F (RhythmView, StepCellsDimRestsAndLightTheRunningStep)
{
    const auto goaSlide = 2; // rests on steps 1 and 9
    ASSERT_EQ (kav::patterns[goaSlide - 1].steps[1], kav::restStep);
    ASSERT_EQ (kav::patterns[goaSlide - 1].steps[9], kav::restStep);

    const auto bg = kavui::bg;
    const auto purple = [&] (float a) { return bg.overlaidWith (kavui::purple.withAlpha (a)); };
    const auto green = [&] (float a) { return bg.overlaidWith (kavui::green.withAlpha (a)); };

    const struct
    {
        float engine;
        int pattern, step;
        std::vector<std::pair<int, juce::Colour>> cells;
    } cases[] = {
        {1.0f, 0, -1, {{0, purple (0.14f)}, {1, purple (0.14f)}, {9, purple (0.14f)}, {15, purple (0.14f)}}},
        {1.0f, goaSlide, 4, {{0, purple (0.14f)}, {1, purple (0.05f)}, {4, green (0.45f)}, {9, purple (0.05f)}}},
        {1.0f, goaSlide, 9, {{8, purple (0.14f)}, {9, green (0.05f)}, {10, purple (0.14f)}}},
        {0.0f, goaSlide, -1, {{1, purple (0.05f)}, {4, purple (0.14f)}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "pattern " << c.pattern << " step " << c.step);
        setPlain (processor, "engine", c.engine);
        setPlain (processor, "pattern", (float)c.pattern);
        processor.displayStep = c.step;
        const auto image = draw();
        for (const auto& [j, colour] : c.cells)
            expectColour (cellColour (image, j), colour, j);

        // Numbers: fg (channel sum 712) on the running step, dim (475) elsewhere.
        for (int j = 0; j < 16; ++j)
            if (j == c.step)
                EXPECT_GT (brightest (image, j), 650) << "running step " << j;
            else
                EXPECT_LT (brightest (image, j), 500) << "step " << j;
    }
}

TEST_F (RhythmView, PlayedStepsShowTheirAccentsAndSlides)
{
    // The top edge of a cell lights for an accent, the bottom edge from its middle on for a slide; rests show
    // neither, whatever their bits say.
    const auto lit = [&] (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() + c.getGreen() + c.getBlue() > 330;
    };
    for (int pattern = 1; pattern <= kav::numPatterns; ++pattern)
    {
        SCOPED_TRACE (pattern);
        setPlain (processor, "pattern", (float)pattern);
        processor.displayStep = -1;
        const auto image = draw();
        const auto& p = kav::patterns[(size_t)pattern - 1];
        for (int j = 0; j < 16; ++j)
        {
            const bool played = p.steps[(size_t)j] != kav::restStep;
            const int left = j * 36 + 12;
            EXPECT_EQ (lit (image, left + 10, height - 57 + 3), played && ((p.accentMask >> j) & 1) != 0) << j;
            EXPECT_EQ (lit (image, left + 25, height - 57 + 20), played && ((p.slideMask >> j) & 1) != 0) << j;
            EXPECT_FALSE (lit (image, left + 8, height - 57 + 20)) << "a slide starts at the middle " << j;
        }
    }

    // Without a pattern no step is marked.
    setPlain (processor, "pattern", 0.0f);
    const auto image = draw();
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_FALSE (lit (image, j * 36 + 22, height - 57 + 3));
        EXPECT_FALSE (lit (image, j * 36 + 37, height - 57 + 20));
    }
}
} // namespace
