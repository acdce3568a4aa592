#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Layer.h"

#include <array>
#include <memory>
#include <vector>

// The window's palette; every view draws with these.
namespace cosmic
{
inline const juce::Colour background{0xFF080B13};
inline const juce::Colour panel{0xFF101725};
inline const juce::Colour edge{0xFF263449};
inline const juce::Colour text{0xFFE5EDF6};
inline const juce::Colour muted{0xFF8D9DB1};
inline const juce::Colour cyan{0xFF8AF5DC};
inline const juce::Colour violet{0xFFB29AFF};
inline const juce::Colour pink{0xFFEE9EDB};
inline const juce::Colour amber{0xFFFFCF99};

// Macro knobs (entry min(i, 9)), gene bars (0..5) and galaxy sectors (0..7).
inline const std::array<juce::Colour, 10> accents{cyan, violet, amber, pink, juce::Colour (0xFF86C8FF),
                                                  cyan, amber,  cyan,  pink, violet};
} // namespace cosmic

// The performance views' own names for the palette colours they share.
namespace kavui
{
inline const juce::Colour fg = cosmic::text;
inline const juce::Colour dim = cosmic::muted;
inline const juce::Colour green = cosmic::cyan;
inline const juce::Colour purple = cosmic::violet;
inline const juce::Colour bg = cosmic::panel;
} // namespace kavui

// Button faces, button fonts and rotary knobs for the editor and every view inside it.
// Reads the component properties "accent" (knobs) and "primary" (buttons).
class CosmicLook : public juce::LookAndFeel_V4
{
public:
    CosmicLook();
    ~CosmicLook() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;

private:
    // A knob's face: what does not move with its value, for one size, accent and rotary range.
    struct Face
    {
        int width, height;
        juce::uint32 accent;
        float startAngle, endAngle;
        Layer layer;
    };
    std::vector<std::unique_ptr<Face>> faces;
};
