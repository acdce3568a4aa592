#include "ScreenKeys.h"

ScreenKeys::ScreenKeys (juce::MidiKeyboardState& s) : state (s)
{
    for (auto& h : hostHeld)
        h.store (0);
    state.addListener (this);
}

ScreenKeys::~ScreenKeys() { state.removeListener (this); }

void ScreenKeys::push (const juce::MidiMessage& m)
{
    const auto t = tail.load (std::memory_order_relaxed);
    // A full ring means no audio has run for hundreds of notes; those would be dropped as stale anyway.
    if (t - head.load (std::memory_order_acquire) == capacity || m.getRawDataSize() != 3)
        return;
    Note n;
    std::copy_n (m.getRawData(), 3, n.bytes.begin());
    n.time = juce::Time::getMillisecondCounter();
    ring[t % capacity] = n;
    tail.store (t + 1, std::memory_order_release);
}

void ScreenKeys::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (!mirroring)
        push (juce::MidiMessage::noteOn (channel, note, velocity));
}

void ScreenKeys::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (!mirroring)
        push (juce::MidiMessage::noteOff (channel, note, velocity));
}

void ScreenKeys::hostNote (const juce::MidiMessage& m)
{
    const int channel = m.getChannel();
    if (channel < 1 || channel > 16)
        return;
    const auto bit = (std::uint16_t) (1u << (channel - 1));
    if (m.isNoteOn())
        hostHeld[(size_t)m.getNoteNumber()].fetch_or (bit, std::memory_order_relaxed);
    else if (m.isNoteOff())
        hostHeld[(size_t)m.getNoteNumber()].fetch_and ((std::uint16_t)~bit, std::memory_order_relaxed);
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        for (auto& h : hostHeld)
            h.fetch_and ((std::uint16_t)~bit, std::memory_order_relaxed);
}

void ScreenKeys::hostNotesOff()
{
    for (auto& h : hostHeld)
        h.store (0, std::memory_order_relaxed);
}

void ScreenKeys::showHostNotes()
{
    const juce::ScopedValueSetter<bool> quiet (mirroring, true);
    for (int note = 0; note < 128; ++note)
    {
        const auto held = hostHeld[(size_t)note].load (std::memory_order_relaxed);
        const auto changed = (std::uint16_t) (held ^ shown[(size_t)note]);
        if (changed == 0)
            continue;
        for (int channel = 1; channel <= 16; ++channel)
        {
            const auto bit = (std::uint16_t) (1u << (channel - 1));
            if ((changed & bit) == 0)
                continue;
            if ((held & bit) != 0)
                state.noteOn (channel, note, 1.0f);
            else
                state.noteOff (channel, note, 0.0f);
        }
        shown[(size_t)note] = held;
    }
}

void ScreenKeys::releaseAll()
{
    state.reset();
    shown.fill (0);
}
