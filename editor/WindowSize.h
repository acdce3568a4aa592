#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The window's size as one scale of its designed 1280 x 860 layout: the player's choice, remembered for the user,
// or at first opening the desktop's own scale.
namespace windowsize
{
constexpr int designWidth = 1280, designHeight = 860;
constexpr std::array<int, 5> choices{75, 100, 125, 150, 200};

// $XDG_CONFIG_HOME/kavelune/window.settings, or ~/.config/kavelune/window.settings when XDG_CONFIG_HOME is unset
// or not absolute.
juce::File settingsFile();
// The remembered choice in percent, or 0 when there is none (or the file holds no valid one).
int remembered();
// False when the file could not be written; the choice then holds for this window only.
bool remember (int percent);

// The desktop's scale from its X resources (their "Xft.dpi" over 96) and GDK_SCALE, whichever is larger; 1 when
// neither gives a sensible one.
double desktopScale (const juce::String& xResources, const juce::String& gdkScale);
// The choice nearest to what the desktop asks for beyond the scale the framework applies already.
int choiceFor (double desktopScale, double appliedScale);
} // namespace windowsize
