#pragma once

#include "SoundHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class KaveluneProcessor;

// Keeps the processor's sound history: what changed the sound since the last look, and the way back to it. It
// lives with the processor, so a window opened again finds the way it left; it is worked only on the message
// thread and never reaches the audio thread.
class SoundRecorder : private juce::AudioProcessorListener
{
public:
    explicit SoundRecorder (KaveluneProcessor& p);
    ~SoundRecorder() override;

    // Takes in a change since the last look: a gesture's, a whole sound's (a load, a host's program change or
    // state), else one from outside (automation, learned controllers).
    void poll();
    // A whole-sound action of the player just ran; a look just before it keeps an earlier change apart.
    void recordWhole();
    // Ctrl+Z and Ctrl+Shift+Z: whether the sound moved.
    bool back();
    bool forward();
    // Returns to `step` as a new step of its own (the trail's and A/B's way).
    bool returnTo (const kav::SoundStep& step);

    // The sound as it stands.
    kav::SoundStep now() const;
    // Makes `step` the sound, its name and mark included; false when the processor refused it.
    bool restore (const kav::SoundStep& step);

    kav::SoundHistory history;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;
    bool walkTo (const kav::SoundStep* step);

    KaveluneProcessor& processor;
    int gesturesOpen = 0;
    bool gestureEnded = false;
    // A host may change programs on any thread.
    std::atomic<bool> programChanged{false};
};
