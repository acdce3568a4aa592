#pragma once

#include <juce_graphics/juce_graphics.h>

// The performance panel's own colours; the same values as the editor palette's
// text, muted, cyan, violet and panel.
namespace kavui
{
inline const juce::Colour fg{0xFFE5EDF6};
inline const juce::Colour dim{0xFF8D9DB1};
inline const juce::Colour green{0xFF8AF5DC};
inline const juce::Colour purple{0xFFB29AFF};
inline const juce::Colour bg{0xFF101725};
} // namespace kavui
