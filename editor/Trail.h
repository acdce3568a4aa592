#pragma once

#include "../plugin/SoundHistory.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

// A place the star passed in the current neighbourhood, and the history step that returns to it.
struct TrailDot
{
    juce::Point<float> star; // "x" and "y", 0..1
    std::size_t step;
    float age; // 0 for the newest dot, 1 for the oldest
};

// The way the star took since the last capture, new stars or sound change: the history's steps before the current
// one that share its seed and core genes, newest last, one dot per place (the latest sound there), at most
// `maxDots` of them.
std::vector<TrailDot> trailOf (const kav::SoundHistory& history, std::size_t maxDots = 24);

// The dot a press at `at` hits (pixels, with `toPixel` mapping a star position), or nullptr.
template <typename ToPixel>
const TrailDot* trailDotAt (const std::vector<TrailDot>& dots, juce::Point<float> at, ToPixel toPixel)
{
    const TrailDot* hit = nullptr;
    float nearest = 8.0f;
    for (const auto& dot : dots)
        if (const float d = toPixel (dot.star).getDistanceFrom (at); d <= nearest)
        {
            nearest = d;
            hit = &dot;
        }
    return hit;
}
