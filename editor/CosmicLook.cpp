/*
 * Draws the editor's controls in the window's palette by overriding the framework's default look:
 * button and toggle faces, rotary knobs, plain linear sliders, tabs, and menu and alert fonts. The
 * constructor maps the palette onto the framework's colour ids. Components with no drawing
 * override here still take the palette, and the linear slider reads its track and thumb colours
 * back through those ids. Buttons read the component property "primary" and knobs read "accent".
 * Pressed and hovered faces share the alpha constants declared with the class. Each knob's static
 * face is drawn through a Layer kept in `faces`, and only the parts that move with the value are
 * drawn over it on each paint.
 */
#include "CosmicLook.h"

#include <algorithm>
#include <cmath>

using namespace cosmic;

CosmicLook::CosmicLook()
{
    // What the framework draws with its defaults (alert boxes, the file dialog, menus, title bars) takes the
    // window's palette; the colours below refine it.
    setColourScheme ({background, panel, panel, edge, text, highlight, text, highlight, text});
    // These calls must stay after setColourScheme, because setting a scheme rewrites every colour
    // id it derives and would overwrite anything set before it.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlight);
    setColour (juce::PopupMenu::highlightedTextColourId, text);
    setColour (juce::AlertWindow::backgroundColourId, panel);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, edge);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, text);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, text);
    setColour (juce::Slider::textBoxTextColourId, text);
    // Fully transparent text box background and outline, so a slider's value box shows the panel
    // beneath it with no frame.
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF182333));
    setColour (juce::TextButton::textColourOffId, text);
    // A toggling text button (PERFORM) shows its on state in the main accent.
    setColour (juce::TextButton::textColourOnId, cyan);
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF22483F));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF141E2D));
    setColour (juce::ComboBox::outlineColourId, edge);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF0B111E));
    setColour (juce::TextEditor::outlineColourId, edge);
    setColour (juce::TextEditor::focusedOutlineColourId, cyan.withAlpha (0.65f));
    setColour (juce::TextEditor::textColourId, text);
    // A transparent list lets the panel or dialog behind it show through.
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ScrollBar::thumbColourId, muted.withAlpha (0.3f));
    setColour (juce::TooltipWindow::backgroundColourId, tooltipFace);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, muted.withAlpha (0.6f));
    // Linear sliders: a track that shows on the panels, the value filled in the thumb's colour.
    setColour (juce::Slider::backgroundColourId, muted.withAlpha (0.4f));
    setColour (juce::Slider::thumbColourId, cyan);
    setColour (juce::TabbedComponent::outlineColourId, edge);
    // A transparent tab body leaves the panel under the tabs visible, so the front tab and that
    // panel read as one surface.
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0x00000000));
}

CosmicLook::~CosmicLook() = default;

namespace
{
// Insets the component's bounds by 0.6 pixels on every side, so a 1-pixel outline centred on the
// rectangle's edge stays inside the component. The clamp keeps the size from going negative: a
// 1-pixel-wide button gives 1 - 1.2 = -0.2, which becomes 0.
juce::Rectangle<float> faceBounds (const juce::Component& c)
{
    return {0.6f, 0.6f, std::max ((float)c.getWidth() - 1.2f, 0.0f), std::max ((float)c.getHeight() - 1.2f, 0.0f)};
}
} // namespace

// The suggested colour is ignored. Fill and outline come from the palette, chosen by enabled
// state, by the "primary" property or toggle state, and by pointer state.
void CosmicLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted,
                                       bool isDown)
{
    const auto r = faceBounds (button);
    // A disabled button keeps only a faint frame (its caption is dimmed too), whatever it is.
    if (!button.isEnabled())
    {
        g.setColour (edge.withAlpha (0.45f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        return;
    }

    // A toggling button that is on is drawn like the main action.
    const bool primary = (bool)button.getProperties()["primary"] || button.getToggleState();
    juce::Colour fill, outline;
    // For example, a pressed primary button fills with cyan at 0.4 (primaryDownAlpha) and has a
    // cyan outline at 0.8. A resting ordinary button fills with edge at 0.15 and has an edge
    // outline at 0.55.
    if (isDown || isHighlighted)
    {
        fill = primary ? cyan.withAlpha (isDown ? primaryDownAlpha : primaryHoverAlpha)
                       : muted.withAlpha (isDown ? downAlpha : hoverAlpha);
        outline = primary ? cyan.withAlpha (0.8f) : muted.withAlpha (0.7f);
    }
    else
    {
        const auto base = primary ? cyan : edge;
        fill = base.withAlpha (primary ? 0.12f : 0.15f);
        outline = base.withAlpha (primary ? 0.6f : 0.55f);
    }

    // Fill first, then outline, so the 1-pixel frame stays crisp on top of the translucent face.
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

void CosmicLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    // The tick box and caption as ever, on the face an ordinary button has under the pointer.
    if (button.isEnabled() && (isHighlighted || isDown))
    {
        // The hover face goes down before the framework's drawing, so the tick box and caption
        // land on top of it.
        g.setColour (muted.withAlpha (isDown ? downAlpha : hoverAlpha));
        g.fillRoundedRectangle (faceBounds (button), 6.0f);
    }
    juce::LookAndFeel_V4::drawToggleButton (g, button, isHighlighted, isDown);
}

juce::Font CosmicLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The height is the button height capped at 20, minus 8: a 30-pixel button gets 12-point bold
    // text and a 16-pixel button gets 8.
    return juce::Font ((float)(std::min (buttonHeight, 20) - 8), juce::Font::bold);
}

void CosmicLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    // Coordinates are local to the slider's drawing origin. The 8-pixel inset leaves room for the
    // dots at r + 3. For example, an 80x60 slider gives a 64x44 area, r = 22 and a centre at (40,
    // 30).
    const auto area =
        juce::Rectangle<float> (8.0f, 8.0f, (float)std::max (width - 16, 0), (float)std::max (height - 16, 0));
    const float r = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    // A missing property reads as 0: a fully transparent accent.
    const auto accent = juce::Colour ((juce::uint32) ((juce::int64)slider.getProperties()["accent"] & 0xFFFFFFFF));
    const float inner = 0.62f * r;
    // Under the pointer the track lightens, and more while the knob is held.
    const int pointer = !slider.isEnabled()              ? 0
                        : slider.isMouseButtonDown()     ? 2
                        : slider.isMouseOverOrDragging() ? 1
                                                         : 0;

    // Body, track and inner ring, drawn once per size and accent. The dots and the value arc lie on other pixels
    // (the inner ring shares the accent with the value arc, so the order between them does not show).
    auto found = std::find_if (faces.begin(), faces.end(),
                               [&] (const auto& f)
                               {
                                   // The key holds every value that changes the cached pixels. The
                                   // value position is left out because everything that moves with
                                   // it is drawn fresh below.
                                   return f->width == width && f->height == height && f->accent == accent.getARGB() &&
                                          f->startAngle == startAngle && f->endAngle == endAngle &&
                                          f->pointer == pointer;
                               });
    // On a miss, a new face joins the list; its layer is filled by the drawing function on first
    // use.
    if (found == faces.end())
    {
        // Sizes come and go while the window is resized.
        if (faces.size() >= 32)
            faces.clear();
        // At most 32 faces are held. A 33rd distinct combination drops the whole list and starts
        // again, rather than evicting a single entry.
        faces.push_back (
            std::make_unique<Face> (Face{width, height, accent.getARGB(), startAngle, endAngle, pointer, {}}));
        // The iterator must be taken again: push_back may reallocate, and the old one pointed at
        // the end in any case.
        found = faces.end() - 1;
    }
    (*found)->layer.draw (
        g, {x, y, width, height}, 0, false,
        [&] (juce::Graphics& face)
        {
            // The body runs from a faint accent tint at the top left into the window background at
            // the bottom right.
            face.setGradientFill (
                juce::ColourGradient (accent.withAlpha (0.16f), cx - r, cy - r, background, cx + r, cy + r, false));
            face.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

            juce::Path track;
            // The track uses the same radius, r - 2, as the value arc, so the value arc covers it
            // exactly.
            track.addCentredArc (cx, cy, r - 2.0f, r - 2.0f, 0.0f, startAngle, endAngle, true);
            face.setColour (pointer == 2 ? muted.withAlpha (0.8f) : pointer == 1 ? muted.withAlpha (0.55f) : edge);
            face.strokePath (track, juce::PathStrokeType (2.0f));

            face.setColour (accent.withAlpha (0.15f));
            face.drawEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner, 1.0f);
        });

    // Saving the state keeps the translation below from reaching whatever the caller draws after
    // the knob.
    const juce::Graphics::ScopedSaveState state (g);
    // The face layer is placed at (x, y) by the Layer itself. The loose parts reuse the same local
    // cx, cy and r, so the origin is shifted to match.
    g.addTransform (juce::AffineTransform::translation ((float)x, (float)y));

    // The current angle of the value. With position 0.5 and a range of -2.4 to 2.4 radians, a = 0,
    // which is straight up.
    const float a = startAngle + position * (endAngle - startAngle);

    // There are 25 dots spread evenly across the range. The sin for x and minus cos for y put
    // angle 0 at the top and turn clockwise, the same convention addCentredArc uses.
    for (int j = 0; j <= 24; ++j)
    {
        const float aj = startAngle + (endAngle - startAngle) * (float)j / 24.0f;
        const float dx = cx + std::sin (aj) * (r + 3.0f);
        const float dy = cy - std::cos (aj) * (r + 3.0f);
        // The last dot lights only above the maximum, so it never does.
        const bool lit = position > (float)j / 24.0f;
        g.setColour (lit ? accent.withAlpha (0.65f) : muted.withAlpha (0.16f));
        g.fillEllipse (dx - 0.8f, dy - 0.8f, 1.6f, 1.6f);
    }

    juce::Path value;
    value.addCentredArc (cx, cy, r - 2.0f, r - 2.0f, 0.0f, startAngle, a, true);
    g.setColour (accent.withAlpha (0.1f));
    // A wide, faint stroke under a thin, solid one gives the value arc a glow.
    g.strokePath (value, juce::PathStrokeType (7.0f));
    g.setColour (accent);
    g.strokePath (value, juce::PathStrokeType (2.0f));

    // The pointer dot sits at 0.73 r, between the inner ring at 0.62 r and the track at r - 2.
    const float px = cx + std::sin (a) * 0.73f * r;
    const float py = cy - std::cos (a) * 0.73f * r;
    g.setColour (text);
    g.fillEllipse (px - 2.0f, py - 2.0f, 4.0f, 4.0f);
}

void CosmicLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    // Bar and multi-value sliders keep the framework's own drawing; only single-thumb linear
    // sliders are restyled.
    if (slider.isBar() || slider.isTwoValue() || slider.isThreeValue())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    // The framework's geometry, in the window's colours.
    const bool horizontal = slider.isHorizontal();
    // The track is a quarter of the slider's cross size, capped at 6: a 16-pixel-high horizontal
    // slider gets a 4-pixel track.
    const float trackWidth = std::min (6.0f, horizontal ? (float)height * 0.25f : (float)width * 0.25f);
    // A vertical track starts at the bottom, where its minimum lies, and runs up to the top.
    const juce::Point<float> start (horizontal ? (float)x : (float)x + (float)width * 0.5f,
                                    horizontal ? (float)y + (float)height * 0.5f : (float)(y + height));
    const juce::Point<float> end (horizontal ? (float)(x + width) : start.x, horizontal ? start.y : (float)y);
    // sliderPos is already a pixel coordinate along the slider's axis; this lifts it onto the
    // track line.
    const auto along = [&] (float pos)
    { return horizontal ? juce::Point<float> (pos, start.y) : juce::Point<float> (start.x, pos); };
    const float opacity = slider.isEnabled() ? 1.0f : 0.4f;
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.startNewSubPath (start);
    track.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId).withMultipliedAlpha (opacity));
    g.strokePath (track, stroke);

    // The value fills from zero where the range holds it (the pitch wheel's centre), else from the start.
    const auto thumb = slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (opacity);
    // Both ends must lie strictly on opposite sides of zero. A range of -1 to 1 fills from the
    // centre, while a range of 0 to 1 or -1 to 0 fills from the start.
    const bool fromZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    juce::Path value;
    value.startNewSubPath (fromZero ? along ((float)slider.getPositionOfValue (0.0)) : start);
    value.lineTo (along (sliderPos));
    g.setColour (thumb.withMultipliedAlpha (0.6f));
    g.strokePath (value, stroke);

    const auto thumbSize = (float)getSliderThumbRadius (slider);
    const auto centre = along (sliderPos);
    // The halo is 6 pixels wider than the thumb and shows only while the pointer is over the
    // slider or dragging it.
    if (slider.isEnabled() && slider.isMouseOverOrDragging())
    {
        g.setColour (thumb.withAlpha (0.3f));
        g.fillEllipse (juce::Rectangle<float> (thumbSize + 6.0f, thumbSize + 6.0f).withCentre (centre));
    }
    g.setColour (thumb);
    g.fillEllipse (juce::Rectangle<float> (thumbSize, thumbSize).withCentre (centre));
}

int CosmicLook::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Room on both sides of the caption.
    const int width = juce::Font (tabFontHeight, juce::Font::bold).getStringWidth (button.getButtonText().trim()) + 36;
    // The caption is measured in the bold tab font plus 36 pixels. With a tab depth of 30, a
    // 40-pixel caption gives 76, inside the allowed range of 60 to 240.
    return std::clamp (width, tabDepth * 2, tabDepth * 8);
}

void CosmicLook::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getActiveArea().toFloat();
    const bool front = button.isFrontTab();

    // The front tab is of a piece with the panel under it; the others lie back until the pointer is over them.
    if (front)
        g.setColour (button.getTabBackgroundColour());
    else if (isMouseDown || isMouseOver)
        g.setColour (muted.withAlpha (isMouseDown ? downAlpha : hoverAlpha));
    else
        g.setColour (edge.withAlpha (0.18f));
    g.fillRect (area);

    // Left, right and top edges only; the open bottom lets a tab meet the panel below it.
    g.setColour (edge);
    g.fillRect (area.withWidth (1.0f));
    g.fillRect (area.withLeft (area.getRight() - 1.0f));
    g.fillRect (area.withHeight (1.0f));
    if (front)
    {
        g.setColour (cyan);
        // The front tab's top edge is overdrawn with a 2-pixel cyan bar.
        g.fillRect (area.withHeight (2.0f));
    }

    g.setColour (front || isMouseOver ? text : muted);
    g.setFont (juce::Font (tabFontHeight, juce::Font::bold));
    // The caption is trimmed and fitted on one line, so a long caption shrinks rather than
    // wrapping.
    g.drawFittedText (button.getButtonText().trim(), button.getTextArea(), juce::Justification::centred, 1);
}

void CosmicLook::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics& g, int w, int h)
{
    // The panel's top edge, broken by the front tab.
    g.setColour (edge);
    // The line runs along the bar's bottom row, under every tab.
    g.fillRect (0, h - 1, w, 1);
}

juce::Font CosmicLook::getPopupMenuFont() { return juce::Font (14.0f); }

juce::PopupMenu::Options CosmicLook::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // This is a ceiling division. For example, 20 items give (20 + 8) / 9 = 3 columns, and 0 items
    // give 0, which the max raises to 1. Setting the minimum and maximum to the same count fixes
    // the column count.
    const int columns = (box.getNumItems() + maxMenuRows - 1) / maxMenuRows;
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withStandardItemHeight (menuRowHeight)
        .withMinimumNumColumns (std::max (columns, 1))
        .withMaximumNumColumns (std::max (columns, 1));
}

// The title is drawn at 17 points bold, the message at 14 points and other alert text at 13
// points.
juce::Font CosmicLook::getAlertWindowTitleFont() { return juce::Font (17.0f, juce::Font::bold); }

juce::Font CosmicLook::getAlertWindowMessageFont() { return juce::Font (14.0f); }

juce::Font CosmicLook::getAlertWindowFont() { return juce::Font (13.0f); }
