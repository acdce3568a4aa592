#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>

// What a view draws that changes only with its size, its display scale and a key of its own (a seed, a colour):
// drawn once into an image at the physical pixel size and copied from then on.
class Layer
{
public:
    // Draws the layer at `area`, first painting it anew with `paintInto` (in the area's own coordinates, from
    // (0, 0)) if the size, the scale or the key changed since the last time.
    template <typename Painter>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, std::int64_t key, bool opaque, Painter&& paintInto)
    {
        if (area.isEmpty())
            return;
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (image.isNull() || area.getWidth() != width || area.getHeight() != height || scale != drawnScale ||
            key != drawnKey)
        {
            width = area.getWidth();
            height = area.getHeight();
            drawnScale = scale;
            drawnKey = key;
            image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB,
                                 std::max (1, juce::roundToInt ((float)width * scale)),
                                 std::max (1, juce::roundToInt ((float)height * scale)), true);
            juce::Graphics layer (image);
            if (scale != 1.0f)
                layer.addTransform (juce::AffineTransform::scale ((float)image.getWidth() / (float)width,
                                                                  (float)image.getHeight() / (float)height));
            paintInto (layer);
        }

        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colours::black); // images take the current opacity
        if (image.getWidth() == width && image.getHeight() == height)
            g.drawImageAt (image, area.getX(), area.getY());
        else
            g.drawImageTransformed (image, juce::AffineTransform::scale ((float)width / (float)image.getWidth(),
                                                                         (float)height / (float)image.getHeight())
                                               .translated ((float)area.getX(), (float)area.getY()));
    }

    // Forgets the image: the next draw paints it anew.
    void clear() { image = juce::Image(); }

    bool isEmpty() const { return image.isNull(); }

private:
    juce::Image image;
    int width = 0, height = 0;
    float drawnScale = 0.0f;
    std::int64_t drawnKey = 0;
};
