#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The player's own sounds: the "*.kavelune" files of a folder in the user's data folder, listed by the browser
// after the factory sounds.
struct UserSound
{
    juce::String name;   // the file name without its extension
    juce::String folder; // the sub-folder it lies in, relative to the sound folder; empty at the top
    juce::File file;
};

// $XDG_DATA_HOME/kavelune/sounds, or ~/.local/share/kavelune/sounds when XDG_DATA_HOME is unset or not absolute.
juce::File userSoundFolder();

constexpr int maxUserSounds = 4096;

// The sound files under `folder`, at any depth, sorted by name ignoring case; the first maxUserSounds of them.
// Files that cannot be sounds (empty, above 1 MB, unreadable, hidden) are left out; whatever goes wrong while
// looking, the files found so far are kept and nothing is thrown.
std::vector<UserSound> findUserSounds (const juce::File& folder);
