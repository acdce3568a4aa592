/*
 * Renders every editor shot and panel shot and compares each one, pixel by pixel, with a PNG of
 * the same name in the reference folder. compare takes the largest difference among the four
 * channels of each pixel. Any pixel beyond the tolerance fails the shot, and the failure message
 * gives the first such pixel and the worst difference.
 */
#include "tools/screenshot/Shots.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Rounding in the image caches may move a channel by a level or two; anything drawn differently moves more.
constexpr int tolerance = 3;

// pixels counts only differences above the tolerance; first stays at (-1, -1) when there are none.
struct Difference
{
    int worst = 0;  // the largest channel difference
    int pixels = 0; // pixels beyond the tolerance
    juce::Point<int> first{-1, -1};
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y);
            const auto cb = pb.getPixelColour (x, y);
            const int diff =
                std::max ({std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                           std::abs (ca.getBlue() - cb.getBlue()), std::abs (ca.getAlpha() - cb.getAlpha())});
            d.worst = std::max (d.worst, diff);
            // The post-increment tests the count before adding to it, so only the first pixel
            // beyond the tolerance sets first.
            if (diff > tolerance && d.pixels++ == 0)
                d.first = {x, y};
        }
    return d;
}

void expectMatchesReference (const shots::Shot& shot)
{
    SCOPED_TRACE (shot.name.toStdString());
    const auto file = juce::File (KAV_REFERENCE_PICTURES).getChildFile (shot.name + ".png");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto reference = juce::ImageFileFormat::loadFrom (file);
    const auto picture = shot.render();
    // The sizes must match before compare, which reads b at a's coordinates.
    ASSERT_EQ (picture.getBounds(), reference.getBounds());

    const auto d = compare (picture, reference);
    EXPECT_EQ (d.pixels, 0) << "first at " << d.first.toString() << ", worst difference " << d.worst
                            << "; if the change is meant: build/tools/kavelune-screenshot --all tests/editor/reference";
}

TEST (Pictures, WindowMatchesTheReferencePictures)
{
    for (const auto& shot : shots::editorShots())
        expectMatchesReference (shot);
}

TEST (Pictures, PanelsMatchTheReferencePictures)
{
    for (const auto& shot : shots::panelShots())
        expectMatchesReference (shot);
}
} // namespace
