#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// The on-screen keyboard, played on the message thread and heard on the audio thread without a lock: its notes
// travel through a ring that one side writes and the other reads, and the notes the host plays travel back as one
// atomic word per key for the keys to show. (The framework's keyboard state would have the audio thread take its
// lock every block.)
class ScreenKeys : private juce::MidiKeyboardState::Listener
{
public:
    explicit ScreenKeys (juce::MidiKeyboardState& state);
    ~ScreenKeys() override;

    // Audio thread: hands each note played on screen since the last call, oldest first, as a three-byte message.
    // Notes older than half a second (the audio was not running) are dropped rather than played late.
    template <typename Handle> void takeNotes (Handle&& handle)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (auto h = head.load (std::memory_order_relaxed); h != tail.load (std::memory_order_acquire); ++h)
        {
            const Note n = ring[h % capacity];
            head.store (h + 1, std::memory_order_release);
            if (now - n.time <= 500)
                handle (n.bytes.data());
        }
    }
    // Audio thread: forgets the notes played on screen that were not taken yet.
    void dropNotes() { head.store (tail.load (std::memory_order_acquire), std::memory_order_release); }

    // Audio thread: what the host plays, for the keys to show.
    void hostNote (const juce::MidiMessage& m);
    void hostNotesOff();

    // Message thread: the keys show the notes the host holds now.
    void showHostNotes();
    // Message thread: every key up, without a note-off (a panic silences the voices itself).
    void releaseAll();

private:
    struct Note
    {
        std::array<std::uint8_t, 3> bytes{};
        std::uint32_t time = 0;
    };
    static constexpr std::uint32_t capacity = 512;

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void push (const juce::MidiMessage& m);

    juce::MidiKeyboardState& state;
    std::array<Note, capacity> ring{};
    std::atomic<std::uint32_t> head{0}, tail{0};
    // Per key, the channels (bit 0 is channel 1) on which the host holds it, and what the keys show of them.
    std::array<std::atomic<std::uint16_t>, 128> hostHeld{};
    std::array<std::uint16_t, 128> shown{};
    // Set while the keys are made to show the host's notes, which must not travel back as played notes.
    bool mirroring = false;
};
