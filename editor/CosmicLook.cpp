#include "CosmicLook.h"

#include <algorithm>
#include <cmath>

using namespace cosmic;

CosmicLook::CosmicLook()
{
    setColour (juce::Slider::textBoxTextColourId, text);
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
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ScrollBar::thumbColourId, muted.withAlpha (0.3f));
    setColour (juce::TooltipWindow::backgroundColourId, panel);
    setColour (juce::TooltipWindow::textColourId, text);
}

CosmicLook::~CosmicLook() = default;

void CosmicLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted,
                                       bool isDown)
{
    const auto r = juce::Rectangle<float> (0.6f, 0.6f, std::max ((float)button.getWidth() - 1.2f, 0.0f),
                                           std::max ((float)button.getHeight() - 1.2f, 0.0f));
    // A toggling button that is on is drawn like the main action.
    const bool primary = (bool)button.getProperties()["primary"] || button.getToggleState();
    const auto base = primary ? cyan : edge;

    const float fillAlpha = isDown ? 0.3f : isHighlighted ? 0.2f : primary ? 0.12f : 0.15f;
    const float outlineAlpha = primary ? 0.6f : isHighlighted ? 0.9f : 0.55f;

    g.setColour (base.withAlpha (fillAlpha));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (base.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font CosmicLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font ((float)(std::min (buttonHeight, 20) - 8), juce::Font::bold);
}

void CosmicLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area =
        juce::Rectangle<float> (8.0f, 8.0f, (float)std::max (width - 16, 0), (float)std::max (height - 16, 0));
    const float r = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    // A missing property reads as 0: a fully transparent accent.
    const auto accent = juce::Colour ((juce::uint32) ((juce::int64)slider.getProperties()["accent"] & 0xFFFFFFFF));
    const float inner = 0.62f * r;

    // Body, track and inner ring, drawn once per size and accent. The dots and the value arc lie on other pixels
    // (the inner ring shares the accent with the value arc, so the order between them does not show).
    auto found = std::find_if (faces.begin(), faces.end(),
                               [&] (const auto& f)
                               {
                                   return f->width == width && f->height == height && f->accent == accent.getARGB() &&
                                          f->startAngle == startAngle && f->endAngle == endAngle;
                               });
    if (found == faces.end())
    {
        // Sizes come and go while the window is resized.
        if (faces.size() >= 32)
            faces.clear();
        faces.push_back (std::make_unique<Face> (Face{width, height, accent.getARGB(), startAngle, endAngle, {}}));
        found = faces.end() - 1;
    }
    (*found)->layer.draw (g, {x, y, width, height}, 0, false,
                          [&] (juce::Graphics& face)
                          {
                              face.setGradientFill (juce::ColourGradient (accent.withAlpha (0.16f), cx - r, cy - r,
                                                                          background, cx + r, cy + r, false));
                              face.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

                              juce::Path track;
                              track.addCentredArc (cx, cy, r - 2.0f, r - 2.0f, 0.0f, startAngle, endAngle, true);
                              face.setColour (edge);
                              face.strokePath (track, juce::PathStrokeType (2.0f));

                              face.setColour (accent.withAlpha (0.15f));
                              face.drawEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner, 1.0f);
                          });

    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation ((float)x, (float)y));

    const float a = startAngle + position * (endAngle - startAngle);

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
    g.strokePath (value, juce::PathStrokeType (7.0f));
    g.setColour (accent);
    g.strokePath (value, juce::PathStrokeType (2.0f));

    const float px = cx + std::sin (a) * 0.73f * r;
    const float py = cy - std::cos (a) * 0.73f * r;
    g.setColour (text);
    g.fillEllipse (px - 2.0f, py - 2.0f, 4.0f, 4.0f);
}
