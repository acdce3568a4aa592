#include "Plugin.h"

#include "Wheels.h"

#include <algorithm>
#include <cmath>

double KaveluneProcessor::usableRate (double sampleRate)
{
    // A rate that is not a number would pass the clamp and turn every sample into NaN.
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
}

void KaveluneProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (usableRate (sampleRate));
    engine.snap (controls());
    keyboardState.reset();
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

void KaveluneProcessor::followHost (const kav::Controls& bent, const HostPosition& host, double ppq, int samplesLeft,
                                    int numSamples)
{
    kav::HostTiming timing;
    timing.sync = bent.sync;
    timing.bpmValid = host.bpmValid;
    timing.ppqValid = host.ppqValid;
    timing.playing = host.playing;
    timing.bpm = host.bpm;
    timing.ppq = ppq;
    timing.freeTempo = bent.tempo;
    timing.hostRate = usableRate (getSampleRate());
    timing.samplesLeft = samplesLeft;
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

void KaveluneProcessor::handleMidi (const juce::MidiMessage& m, int sample, int numSamples, const kav::Controls& c,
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
        double ppq = host.ppq;
        if (host.ppqValid && host.bpmValid)
            ppq += sample * host.bpm / (usableRate (getSampleRate()) * 60.0);
        followHost (bent, host, ppq, numSamples - sample, numSamples);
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
            break;
        }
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

    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    if (panicRequested.exchange (false))
    {
        engine.panic();
        keyboardState.reset();
        auditionHeld.store (false);
        resetControllers();
    }
    if (resetRequested.exchange (false))
        resetControllers();

    const auto c = controls();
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
    followHost (bent, host, host.ppq, numSamples, numSamples);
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

    for (int i = 0; i < numSamples; ++i)
    {
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto meta = *event;
            // Only short messages matter here; longer ones (system exclusive) are skipped unread,
            // which also keeps the message from allocating.
            if (meta.numBytes <= 3)
                handleMidi (juce::MidiMessage (meta.data, meta.numBytes, meta.samplePosition), i, numSamples, c, bent,
                            host);
            bent = publishWheels (c);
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
