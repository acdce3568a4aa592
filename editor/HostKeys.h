#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hands a key press that nothing in the window used to the host window the plug-in window is embedded in, as if
// it had gone there: on Linux a plug-in window that holds the keyboard focus receives every key, and the host
// would lose its shortcuts (the space bar for its transport) while the on-screen keyboard plays. False where
// there is no such host window (a window of its own, no display).
bool passKeyToHostWindow (juce::Component& window, const juce::KeyPress& key);

// Whether the keyboard focus rests on one of the host's windows that hold the plug-in window: the host's frame
// around the plug-in is the active window, and the plug-in may take the keys. False without such a host window.
bool hostWindowHasFocus (juce::Component& window);

// The X server's resource text (where the desktop keeps "Xft.dpi"); empty without a display.
juce::String desktopResources();
