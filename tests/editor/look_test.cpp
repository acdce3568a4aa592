#include "tests/common/EditorTesting.h"
#include "editor/CosmicLook.h"

#include <gtest/gtest.h>

namespace
{
TEST (CosmicLook, ColourSchemeByFrameworkIdentifier)
{
    // Raw identifiers, so that a widget colour set under the wrong enum is caught.
    const std::pair<int, juce::uint32> scheme[] = {
        {0x1001400, 0xFFE5EDF6}, {0x1001500, 0x00000000}, {0x1001700, 0x00000000}, {0x1000100, 0xFF182333},
        {0x1000102, 0xFFE5EDF6}, {0x1000101, 0xFF22483F}, {0x1000B00, 0xFF141E2D}, {0x1000C00, 0xFF263449},
        {0x1000A00, 0xFFE5EDF6}, {0x1000700, 0xFF101725}, {0x1000600, 0xFFE5EDF6}, {0x1000200, 0xFF0B111E},
        {0x1000205, 0xFF263449}, {0x1000201, 0xFFE5EDF6}, {0x1002800, 0x00000000}, {0x1001B00, 0xFF101725},
        {0x1001C00, 0xFFE5EDF6},
    };
    CosmicLook look;
    for (const auto& [id, argb] : scheme)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;

    EXPECT_EQ (look.findColour (0x1000206), juce::Colour (0xFF8AF5DC).withAlpha (0.65f));
    EXPECT_EQ (look.findColour (0x1000400), juce::Colour (0xFF8D9DB1).withAlpha (0.3f));
}

TEST (CosmicLook, ButtonFontFollowsHeight)
{
    const std::pair<int, float> cases[] = {{28, 12.0f}, {27, 12.0f}, {20, 12.0f}, {19, 11.0f}, {17, 9.0f}};
    CosmicLook look;
    juce::TextButton button;
    for (const auto& [height, points] : cases)
    {
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), points) << height;
        EXPECT_TRUE (font.isBold());
    }
}

struct FaceCase
{
    bool primary, highlighted, down;
    juce::Colour fill, outline;
};

TEST (CosmicLook, ButtonFaceByStateAndPrimary)
{
    const juce::Colour cyan (0xFF8AF5DC), edge (0xFF263449);
    const FaceCase cases[] = {
        {false, false, false, edge.withAlpha (0.15f), edge.withAlpha (0.55f)},
        {false, true, false, edge.withAlpha (0.2f), edge.withAlpha (0.9f)},
        {false, true, true, edge.withAlpha (0.3f), edge.withAlpha (0.9f)},
        {true, false, false, cyan.withAlpha (0.12f), cyan.withAlpha (0.6f)},
        {true, true, false, cyan.withAlpha (0.2f), cyan.withAlpha (0.6f)},
        {true, true, true, cyan.withAlpha (0.3f), cyan.withAlpha (0.6f)},
    };
    CosmicLook look;
    for (const auto& c : cases)
    {
        juce::TextButton button ("CAPTURE");
        button.setBounds (0, 0, 82, 27);
        if (c.primary)
            button.getProperties().set ("primary", true);

        juce::Image image (juce::Image::ARGB, 82, 27, true);
        test::RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);

        ASSERT_EQ (renderer.fills.size(), 2u);
        EXPECT_EQ (renderer.fills[0].colour, c.fill) << c.primary << c.highlighted << c.down;
        EXPECT_EQ (renderer.fills[1].colour, c.outline) << c.primary << c.highlighted << c.down;
        // The face first, then its outline; inset by 0.6 on every side.
        EXPECT_NEAR (renderer.fills[0].bounds.getX(), 0.6f, 0.01f);
        EXPECT_NEAR (renderer.fills[0].bounds.getRight(), 81.4f, 0.01f);
    }
}

struct DotCase
{
    float position;
    bool hasAccent;
    int lit, unlit;
};

TEST (CosmicLook, KnobScaleDots)
{
    const juce::Colour accent (0xFF86C8FF);
    const juce::Colour unlitColour = juce::Colour (0xFF8D9DB1).withAlpha (0.16f);
    const DotCase cases[] = {
        {0.0f, true, 0, 25},
        {0.5f, true, 12, 13},
        {1.0f, true, 24, 1}, // the last dot lights only above the maximum
        {1.0f, false, 24, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "position " << c.position << " accent " << c.hasAccent);
        CosmicLook look;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        if (c.hasAccent)
            slider.getProperties().set ("accent", (juce::int64)accent.getARGB());
        const auto rotary = slider.getRotaryParameters();

        juce::Image image (juce::Image::ARGB, 94, 118, true);
        test::RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        look.drawRotarySlider (g, 0, 0, 94, 118, c.position, rotary.startAngleRadians, rotary.endAngleRadians, slider);

        // Area (8, 8, 78, 102): radius 39 around (47, 59); the dots sit 42 from the centre.
        const juce::Colour litColour = (c.hasAccent ? accent : juce::Colour()).withAlpha (0.65f);
        int lit = 0, unlit = 0;
        juce::Point<float> lastUnlit;
        for (const auto& f : renderer.fills)
        {
            // Dots are the circles of diameter 1.6.
            if (std::abs (f.bounds.getWidth() - 1.6f) > 0.01f || std::abs (f.bounds.getHeight() - 1.6f) > 0.01f)
                continue;
            EXPECT_NEAR (f.bounds.getCentre().getDistanceFrom ({47.0f, 59.0f}), 42.0f, 0.01f);
            if (f.colour == litColour)
                ++lit;
            else if (f.colour == unlitColour)
            {
                ++unlit;
                lastUnlit = f.bounds.getCentre();
            }
            else
                ADD_FAILURE() << "dot in an unexpected colour " << f.colour.toDisplayString (true);
        }
        EXPECT_EQ (lit, c.lit);
        EXPECT_EQ (unlit, c.unlit);
        if (c.lit == 24)
        {
            const float end = rotary.endAngleRadians;
            EXPECT_NEAR (lastUnlit.x, 47.0f + std::sin (end) * 42.0f, 0.01f);
            EXPECT_NEAR (lastUnlit.y, 59.0f - std::cos (end) * 42.0f, 0.01f);
        }
    }
}
} // namespace
