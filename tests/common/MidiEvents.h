#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <utility>

namespace test
{
// A block's MIDI: each message at its sample position.
inline juce::MidiBuffer midiEvents (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer m;
    for (const auto& [message, position] : list)
        m.addEvent (message, position);
    return m;
}
} // namespace test
