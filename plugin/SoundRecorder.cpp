#include "SoundRecorder.h"

#include "Plugin.h"

namespace
{
double seconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
} // namespace

// The first look records the sound the processor starts with: at construction it has none yet.
SoundRecorder::SoundRecorder (KaveluneProcessor& p) : processor (p) { processor.addListener (this); }

SoundRecorder::~SoundRecorder() { processor.removeListener (this); }

void SoundRecorder::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.programChanged)
        programChanged.store (true);
}

void SoundRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int)
{
    // Learned controllers open gestures of their own: theirs are bursts.
    if (juce::MessageManager::existsAndIsCurrentThread() && !processor.handingLearnedValues)
        ++gesturesOpen;
}

void SoundRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && !processor.handingLearnedValues && gesturesOpen > 0)
    {
        --gesturesOpen;
        gestureEnded = true;
    }
}

kav::SoundStep SoundRecorder::now() const
{
    kav::SoundStep s;
    for (size_t i = 0; i < s.values.size(); ++i)
        s.values[i] = processor.parameterValues[i]->load();
    const auto own = processor.ownSoundName();
    s.ownName = own.isNotEmpty();
    s.name = processor.soundName().toStdString();
    s.modified = processor.modified.load();
    return s;
}

void SoundRecorder::poll()
{
    const bool whole = programChanged.exchange (false);
    const bool gesture = gesturesOpen > 0 || gestureEnded;
    const auto step = now();
    // Loads, host programs and host states leave the sound unmarked; automation marks it.
    const auto kind = whole || (!gesture && !step.modified) ? kav::Change::whole
                      : gesture                             ? kav::Change::gesture
                                                            : kav::Change::burst;
    history.record (step, kind, seconds());
    if (gesturesOpen == 0)
    {
        gestureEnded = false;
        history.endGesture();
    }
}

void SoundRecorder::recordWhole()
{
    programChanged.store (false);
    history.record (now(), kav::Change::whole, seconds());
}

bool SoundRecorder::restore (const kav::SoundStep& step)
{
    juce::ValueTree tree ("KAVELUNE_V1");
    const auto& table = kav::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        tree.appendChild (juce::ValueTree ("PARAM", {{"id", juce::String (table[i].id)}, {"value", step.values[i]}}),
                          nullptr);
    if (step.ownName)
        tree.setProperty ("name", juce::String::fromUTF8 (step.name.c_str()), nullptr);
    if (!processor.restorePatch (tree, true))
        return false;
    processor.modified.store (step.modified);
    // The restore told the host of a program change: this one is already in the history.
    programChanged.store (false);
    return true;
}

bool SoundRecorder::walkTo (const kav::SoundStep* step) { return step != nullptr && restore (*step); }

bool SoundRecorder::back()
{
    // A change not yet taken in is a step to come back to.
    poll();
    return walkTo (history.back());
}

bool SoundRecorder::forward()
{
    poll();
    return walkTo (history.forward());
}

bool SoundRecorder::returnTo (const kav::SoundStep& step)
{
    // The step may be one of the history's own, which the look may move.
    const auto copy = step;
    poll();
    if (!restore (copy))
        return false;
    recordWhole();
    return true;
}
