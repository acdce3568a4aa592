#pragma once

// Contrast between two colours as the web's accessibility guidelines measure it: the ratio of their relative
// luminances, each plus 0.05, from 1:1 (the same) to 21:1 (black on white).

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace test
{
inline double relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

inline double contrast (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace test
