#include "Plugin.h"

#include "Wheels.h"

#include <algorithm>
#include <cmath>
#include <limits>

double KaveluneProcessor::usableRate (double sampleRate)
{
    // A rate that is not a number would pass the clamp and turn every sample into NaN.
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
}

void KaveluneProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (usableRate (sampleRate));
    completeMessages.ensureSize (8192);
    engine.snap (controls());
    keyboardState.reset();
    screenKeys.dropNotes();
    screenKeys.hostNotesOff();
    resetControllers();
    resetRequested.store (false);

    displayStep.store (-1);
    auditionHeld.store (false);
    outputPeak.store (0.0f);
    activeVoices.store (0);
    scopeWrite.store (0);
    for (auto& s : scope)
        s.store (0.0f);
}

KaveluneProcessor::HostPosition KaveluneProcessor::readHostPosition()
{
    HostPosition h;
    auto* head = getPlayHead();
    if (head == nullptr)
        return h;
    const auto position = head->getPosition();
    if (!position.hasValue())
        return h;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
    {
        h.bpmValid = true;
        h.bpm = *bpm;
    }
    // Beyond 2^52 quarter notes a position no longer resolves a step, and the clock's step number would overflow.
    if (const auto ppq = position->getPpqPosition();
        ppq.hasValue() && std::isfinite (*ppq) && std::abs (*ppq) <= 0x1p52)
    {
        h.ppqValid = true;
        h.ppq = *ppq;
    }
    h.playing = position->getIsPlaying();
    return h;
}

void KaveluneProcessor::followHost (const kav::Controls& bent, const HostPosition& host, int sample, int numSamples)
{
    kav::HostTiming timing;
    timing.sync = bent.sync;
    timing.bpmValid = host.bpmValid;
    timing.ppqValid = host.ppqValid;
    timing.playing = host.playing;
    timing.bpm = host.bpm;
    timing.ppq = host.ppq;
    timing.freeTempo = bent.tempo;
    timing.hostRate = usableRate (getSampleRate());
    timing.offset = sample;
    timing.blockLength = numSamples;
    engine.clock.follow (timing);
}

kav::Controls KaveluneProcessor::publishWheels (const kav::Controls& c)
{
    const float pitch = channelPitch[(size_t)pitchChannel];
    const float mod = channelMod[(size_t)modChannel];
    pitchWheel.store (pitch);
    modWheel.store (mod);
    return kav::applyWheels (c, pitch, mod);
}

void KaveluneProcessor::applyBends (const kav::Controls& c)
{
    for (int i = 0; i < 16; ++i)
        engine.bendChannel (i, channelPitch[(size_t)i], c);
}

void KaveluneProcessor::resetControllers()
{
    channelPitch.fill (0.0f);
    channelMod.fill (0.0f);
    pitchChannel = 0;
    modChannel = 0;
    modWheel.store (0.0f);
    pitchWheel.store (0.0f);
    screenPitchMoved.store (false);
    screenModMoved.store (false);
}

namespace
{
// Whether a message starts with a status byte, holds every byte that status calls for, and every byte after the
// status is a data byte (below 0x80). A host can deliver raw bytes (an LV2 host does): a shorter message would be
// read past its end, and a note byte of 0x80 or more would index past every per-key table.
bool isWellFormed (const juce::MidiMessageMetadata& e)
{
    if (e.numBytes < 1 || e.data[0] < 0x80)
        return false;
    const auto status = e.data[0];
    // System exclusive messages carry their own length; data bytes up to the closing F7.
    if (status == 0xf0 || status == 0xf7)
        return e.numBytes < 2 ||
               std::all_of (e.data + 1, e.data + e.numBytes - 1, [] (juce::uint8 b) { return b < 0x80; });
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte (status);
    return e.numBytes >= length && std::all_of (e.data + 1, e.data + length, [] (juce::uint8 b) { return b < 0x80; });
}
} // namespace

void KaveluneProcessor::dropIncompleteMessages (juce::MidiBuffer& midi)
{
    if (std::all_of (midi.cbegin(), midi.cend(), isWellFormed))
        return;
    // Rare, so the buffer is rebuilt; the copy has room reserved, and the host's buffer held more than it gets back.
    completeMessages.clear();
    for (const auto e : midi)
        if (isWellFormed (e))
            completeMessages.addEvent (e.data, e.numBytes, e.samplePosition);
    midi.clear();
    for (const auto e : completeMessages)
        midi.addEvent (e.data, e.numBytes, e.samplePosition);
}

void KaveluneProcessor::handleMidi (const juce::MidiMessage& m, int sample, int numSamples, kav::Controls& c,
                                    const kav::Controls& bent, const HostPosition& host)
{
    const int ch = m.getChannel();
    const bool onChannel = ch >= 1 && ch <= 16;
    const auto index = (size_t)std::max (ch - 1, 0);

    if (m.isNoteOn())
    {
        engine.noteOn (m.getNoteNumber(), m.getFloatVelocity(), ch);
    }
    else if (m.isNoteOff())
    {
        engine.releaseNote (m.getNoteNumber(), ch);
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        engine.panic();
        auditionHeld.store (false);
        applyBends (c);
        // The panic cleared the clock; a playing host restarts the step from its position at this sample.
        followHost (bent, host, sample, numSamples);
    }
    else if (m.isController() && onChannel)
    {
        const int value = m.getControllerValue();
        switch (m.getControllerNumber())
        {
        case 64:
            engine.setSustain (ch, value >= 64);
            break;
        case 121:
            engine.setSustain (ch, false);
            channelMod[index] = 0.0f;
            channelPitch[index] = 0.0f;
            applyBends (c);
            break;
        case 1:
            channelMod[index] = (float)value / 127.0f;
            modChannel = (int)index;
            break;
        default:
            if (const int parameter = controllerBindings.controllerArrived (m.getControllerNumber()); parameter >= 0)
                applyLearnedController (parameter, value, c);
            break;
        }
    }
    else if (m.isProgramChange() && onChannel)
    {
        // Bank select is not followed: program n is factory sound n whatever the bank.
        playProgramChange (m.getProgramChangeNumber(), c);
    }
    else if (m.isPitchWheel() && onChannel)
    {
        channelPitch[index] = (float)(m.getPitchWheelValue() - 8192) / 8192.0f;
        pitchChannel = (int)index;
        engine.bendChannel ((int)index, channelPitch[index], c);
    }
}

void KaveluneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int numSamples = buffer.getNumSamples();

    dropIncompleteMessages (midi);

    if (panicRequested.exchange (false))
    {
        engine.panic();
        screenKeys.dropNotes();
        screenKeys.hostNotesOff();
        auditionHeld.store (false);
        resetControllers();
    }
    if (resetRequested.exchange (false))
        resetControllers();

    // A new tuning takes the notes over at the block's start.
    tuningHandoff.take ([this] (const kav::Tuning& t) { engine.retune (t); });

    auto c = controls();
    // A program change plays on until the message thread has loaded its sound into the parameters.
    if (playingProgram)
    {
        if (programsLoaded.load() == programsPlayed.load())
            playingProgram = false;
        else
            c = programSound;
    }
    // Values learned controllers set that the host has not been given yet play on over the parameters' own.
    learnedValues.playPending ([&c] (int parameter, float plain)
                               { kav::setField (c, kav::parameterTable()[(size_t)parameter].field, plain); });
    if (soundChanged.exchange (false))
        engine.snap (c);

    if (screenPitchMoved.exchange (false))
    {
        channelPitch[0] = screenPitch.load();
        pitchChannel = 0;
    }
    if (screenModMoved.exchange (false))
    {
        channelMod[0] = screenMod.load();
        modChannel = 0;
    }

    auto bent = publishWheels (c);
    applyBends (c);

    const auto host = readHostPosition();
    followHost (bent, host, 0, numSamples);
    engine.holdAudition (auditionHeld.load());

    displayTempo.store (c.sync && host.bpmValid ? (float)host.bpm : c.tempo);
    displayHostTempo.store (host.bpmValid);
    displayLocked.store (c.sync && host.bpmValid && host.ppqValid && host.playing);

    const int numChannels = buffer.getNumChannels();
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    auto event = midi.cbegin();
    const auto end = midi.cend();
    int write = scopeWrite.load();
    float peak = 0.0f;

    // Events at or past the block's end are handled at its last sample (with no sample, at once), so that a
    // host's late note-off never leaves a note sounding.
    const auto handleEventsUpTo = [&] (int position, int sample)
    {
        for (; event != end && (*event).samplePosition <= position; ++event)
        {
            const auto meta = *event;
            // Short messages go through the framework's message class; system exclusive ones are read in place
            // (only tuning changes matter), which also keeps them from allocating.
            if (meta.numBytes <= 3)
            {
                const juce::MidiMessage m (meta.data, meta.numBytes, meta.samplePosition);
                screenKeys.hostNote (m);
                handleMidi (m, sample, numSamples, c, bent, host);
            }
            else if (kav::applyTuningSysEx (meta.data, (std::size_t)meta.numBytes, engine.tuning))
            {
                // A single-note tuning change retunes the notes it names, sounding ones included.
                engine.retune (engine.tuning);
            }
            bent = publishWheels (c);
        }
    };
    // Notes played on screen since the last block start it.
    screenKeys.takeNotes (
        [&] (const std::uint8_t* bytes)
        {
            handleMidi (juce::MidiMessage (bytes, 3, 0.0), 0, numSamples, c, bent, host);
            bent = publishWheels (c);
        });
    if (numSamples == 0)
        handleEventsUpTo (std::numeric_limits<int>::max(), 0);

    for (int i = 0; i < numSamples; ++i)
    {
        handleEventsUpTo (i < numSamples - 1 ? i : std::numeric_limits<int>::max(), i);

        // A resting engine passes over the samples up to the next event at once: they stay as cleared.
        const int nextEvent = event != end ? std::min ((*event).samplePosition, numSamples - 1) : numSamples;
        if (const int quiet = engine.skip (bent, nextEvent - i); quiet > 0)
        {
            for (int k = (i + 31) & ~31; k < i + quiet; k += 32)
                scope[(size_t)(write++ & 127)].store (0.0f);
            i += quiet - 1;
            continue;
        }

        const auto [l, r] = engine.tick (bent);
        if (right != nullptr)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (left != nullptr)
        {
            left[i] = (l + r) * 0.5f;
        }

        if ((i & 31) == 0)
        {
            scope[(size_t)(write & 127)].store ((l + r) * 0.5f);
            ++write;
        }
        peak = std::max ({peak, std::abs (l), std::abs (r)});
    }

    // The legacy engine's last step would otherwise stand frozen in the rhythm view.
    displayStep.store (engine.patternStep());
    scopeWrite.store (write & 127);
    outputPeak.store (peak);
    activeVoices.store (engine.active());
    midi.clear();
}
