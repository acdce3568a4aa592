#pragma once

#include "../plugin/SoundRecorder.h"

#include <juce_core/juce_core.h>

#include <optional>

// Two slots for comparing sounds: the one the player is on and the one held in the other slot. Switching is a
// step of the sound history. Until something is held, the first switch holds the current sound in both.
class Compare
{
public:
    // "A/B": the current sound goes into its slot and the other slot's sound comes back.
    bool switchSlots (SoundRecorder& sounds)
    {
        const auto now = sounds.now();
        const auto target = held.value_or (now);
        if (!sounds.returnTo (target))
            return false;
        held = now;
        onB = !onB;
        return true;
    }

    // "COPY A→B" (or back): the other slot takes the current sound.
    void copyAcross (const SoundRecorder& sounds) { held = sounds.now(); }

    juce::String slotName() const { return onB ? "B" : "A"; }
    juce::String copyCaption() const
    {
        return juce::String (juce::CharPointer_UTF8 (onB ? "COPY B\xe2\x86\x92"
                                                           "A"
                                                         : "COPY A\xe2\x86\x92"
                                                           "B"));
    }

    bool onB = false;
    std::optional<kav::SoundStep> held;
};
