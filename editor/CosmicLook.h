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
// The output meter while the output reaches 0 dBFS.
inline const juce::Colour clipRed{0xFFFF5A6A};
// The row under the pointer in menus, lists and the file dialog: 3.28:1 over `panel`, `text` on it 4.62:1.
inline const juce::Colour highlight{0xFF3E6F8A};
// Tooltips: lighter than the panels they lie over, and outlined.
inline const juce::Colour tooltipFace{0xFF1E2A3D};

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

// While any window lives, the look every other window of the instrument takes too: alert boxes, the
// framework's file dialog, the standalone app's own window and menus.
class DefaultLook;

// Button faces, button fonts, rotary knobs, linear sliders and tabs for the editor and every view inside it.
// Reads the component properties "accent" (knobs) and "primary" (buttons). Whatever the pointer is over, or
// presses, looks lighter by at least 1.5:1.
class CosmicLook : public juce::LookAndFeel_V4
{
public:
    CosmicLook();
    ~CosmicLook() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    // Menus in the window's type size; a long list of choices opens in columns of at most maxMenuRows rows, so
    // the menu never covers the whole window.
    juce::Font getPopupMenuFont() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    static constexpr int maxMenuRows = 9, menuRowHeight = 24;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    // Fills for a face under the pointer and a pressed one: `muted` (ordinary) or `cyan` (primary) at these.
    static constexpr float hoverAlpha = 0.32f, downAlpha = 0.5f, primaryHoverAlpha = 0.3f, primaryDownAlpha = 0.4f;
    static constexpr float tabFontHeight = 11.5f;

private:
    // A knob's face: what does not move with its value, for one size, accent, rotary range and pointer state.
    struct Face
    {
        int width, height;
        juce::uint32 accent;
        float startAngle, endAngle;
        int pointer; // 0 away, 1 over, 2 held
        Layer layer;
    };
    std::vector<std::unique_ptr<Face>> faces;
};

class DefaultLook
{
public:
    DefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~DefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    CosmicLook look;
};
