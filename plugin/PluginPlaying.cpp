// How the instrument is played rather than what it sounds like: controllers learned for parameters, and the
// tuning. Both live in the host's project state beside the sound, never in sound files, and survive sound changes.
#include "Plugin.h"

#include <array>

namespace
{
// How long a learned controller rests before its automation gesture ends.
constexpr juce::uint32 gestureRestMs = 300;

// What a mapping alone lays out: the standard twelve steps.
constexpr const char* twelveEqualSteps = "12 equal steps\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n"
                                         "1000.\n1100.\n2/1\n";

int rowOf (const juce::String& id) { return kav::parameterIndex (id.toStdString()); }

// The text of a tuning file, if the file can be one.
bool readTuningFile (const juce::File& file, juce::String& text, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "The file does not exist.";
        return false;
    }
    if (file.getSize() > (juce::int64)kav::maxTuningFileBytes)
    {
        error = "The file is larger than 64 KB.";
        return false;
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
    {
        error = "The file could not be read.";
        return false;
    }
    text = juce::String::createStringFromData (data.getData(), (int)data.getSize());
    return true;
}

// The tuning files' text travels in the state as base64: a file's many lines would otherwise become character
// references in the XML, of which a state may hold only so many.
juce::String packed (const juce::String& text) { return juce::Base64::toBase64 (text.toStdString()); }

bool unpacked (const juce::var& stored, juce::String& text)
{
    if (!stored.isString())
        return false;
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64 (out, stored.toString()) || out.getDataSize() > kav::maxTuningFileBytes)
        return false;
    text = out.toString();
    return true;
}
} // namespace

void KaveluneProcessor::learnController (const juce::String& id)
{
    controllerBindings.learn (rowOf (id));
    followBindings();
}

void KaveluneProcessor::cancelLearning() { controllerBindings.learn (-1); }

juce::String KaveluneProcessor::learningParameter() const
{
    const int row = controllerBindings.learning();
    return row >= 0 ? juce::String (kav::parameterTable()[(size_t)row].id) : juce::String();
}

int KaveluneProcessor::controllerOf (const juce::String& id) const
{
    return controllerBindings.controllerOf (rowOf (id));
}

void KaveluneProcessor::forgetController (const juce::String& id)
{
    controllerBindings.forgetParameter (rowOf (id));
    followBindings();
}

void KaveluneProcessor::forgetAllControllers()
{
    controllerBindings.forgetAll();
    followBindings();
}

void KaveluneProcessor::followBindings()
{
    // The timer runs while a controller can arrive and until every gesture it opened has ended.
    if (!controllerBindings.list().empty() || controllerBindings.learning() >= 0 || followProgramChange.load() ||
        programsPlayed.load() != programsLoaded.load())
    {
        if (!learnedValuesToHost.isTimerRunning())
            learnedValuesToHost.startTimerHz (30);
    }
    else if (std::none_of (gestureOpen.begin(), gestureOpen.end(), [] (bool open) { return open; }))
    {
        learnedValuesToHost.stopTimer();
    }
}

void KaveluneProcessor::followProgramChanges (bool on)
{
    followProgramChange.store (on);
    if (juce::MessageManager::existsAndIsCurrentThread())
        followBindings();
    else
        learnedValuesToHost.triggerAsyncUpdate();
}

void KaveluneProcessor::takeProgramChange()
{
    const int played = programsPlayed.load();
    if (played == programsLoaded.load())
        return;
    loadFactoryPreset (programPlayed.load(), true);
    programsLoaded.store (played);
}

void KaveluneProcessor::playProgramChange (int program, kav::Controls& c)
{
    if (!followProgramChange.load() || program < 0 || program >= kav::numPresets)
        return;
    // What loading the factory sound will make of the parameters, so that it plays at once.
    auto sound = kav::presetControls (program);
    sound.engine = kav::currentEngine;
    for (const auto& p : kav::parameterTable())
        if (p.keptByFactorySounds)
            kav::setField (sound, p.field, kav::fieldValue (c, p.field));
    c = sound;
    programSound = sound;
    playingProgram = true;
    programPlayed.store (program);
    programsPlayed.store (programsPlayed.load() + 1);
    applyBends (c);
}

void KaveluneProcessor::handLearnedValuesToHost()
{
    takeProgramChange();
    const juce::ScopedValueSetter<bool> handing (handingLearnedValues, true);
    const auto now = juce::Time::getMillisecondCounter();
    for (int p = 0; p < kav::numParameters; ++p)
    {
        const auto i = (size_t)p;
        auto* parameter = rangedParameters[i];
        float value = 0.0f;
        if (learnedValues.take (p, value))
        {
            if (!gestureOpen[i])
                parameter->beginChangeGesture();
            gestureOpen[i] = true;
            parameter->setValueNotifyingHost (value);
            learnedValues.handedOnTaken (p);
            lastLearnedMs[i] = now;
        }
        else if (gestureOpen[i] && now - lastLearnedMs[i] >= gestureRestMs)
        {
            parameter->endChangeGesture();
            gestureOpen[i] = false;
        }
    }
    followBindings();
}

void KaveluneProcessor::applyLearnedController (int parameter, int value, kav::Controls& c)
{
    auto* ranged = rangedParameters[(size_t)parameter];
    // A stepped parameter goes to the host at the step that plays, so that the host's automation and the value it
    // saves agree with the sound.
    const float place = (float)value / 127.0f;
    const float normalised = ranged->getNormalisableRange().interval > 0.0f
                                 ? ranged->convertTo0to1 (ranged->convertFrom0to1 (place))
                                 : place;
    // The value the parameter holds once the host has it, to the bit: set, read back and converted as the
    // framework does.
    const float plain = ranged->convertFrom0to1 (ranged->convertTo0to1 (ranged->convertFrom0to1 (normalised)));
    kav::setField (c, kav::parameterTable()[(size_t)parameter].field, plain);
    learnedValues.set (parameter, normalised, plain);
    applyBends (c);
}

bool KaveluneProcessor::useTuningFiles (const TuningFiles& files, juce::String& error)
{
    std::string why;
    kav::Scale scale;
    kav::KeyboardMapping mapping;
    kav::Tuning tuning = kav::Tuning::standard();
    const auto scaleText = files.scale.isNotEmpty() ? files.scale.toStdString() : std::string (twelveEqualSteps);
    const bool made =
        (files.scale.isEmpty() && files.mapping.isEmpty()) ||
        (kav::parseScale (scaleText, scale, why) &&
         (files.mapping.isEmpty() || kav::parseKeyboardMapping (files.mapping.toStdString(), mapping, why)) &&
         kav::makeTuning (scale, files.mapping.isEmpty() ? nullptr : &mapping, tuning, why));
    if (!made)
    {
        error = why;
        return false;
    }
    {
        const std::lock_guard<std::mutex> hold (tuningLock);
        tuningFiles = files;
        tuningFiles.name = files.scale.isEmpty() && files.mapping.isEmpty() ? juce::String()
                           : scale.description.empty()                      ? juce::String ("Unnamed scale")
                                                                            : juce::String (scale.description);
    }
    tuningHandoff.publish (tuning);
    return true;
}

bool KaveluneProcessor::loadScale (const juce::String& text, juce::String& error)
{
    // Read on its own first: an empty text would otherwise stand for no scale at all.
    kav::Scale scale;
    std::string why;
    if (!kav::parseScale (text.toStdString(), scale, why))
    {
        error = why;
        return false;
    }
    TuningFiles files;
    {
        const std::lock_guard<std::mutex> hold (tuningLock);
        files = tuningFiles;
    }
    files.scale = text;
    return useTuningFiles (files, error);
}

bool KaveluneProcessor::loadKeyboardMapping (const juce::String& text, juce::String& error)
{
    kav::KeyboardMapping mapping;
    std::string why;
    if (!kav::parseKeyboardMapping (text.toStdString(), mapping, why))
    {
        error = why;
        return false;
    }
    TuningFiles files;
    {
        const std::lock_guard<std::mutex> hold (tuningLock);
        files = tuningFiles;
    }
    files.mapping = text;
    return useTuningFiles (files, error);
}

bool KaveluneProcessor::loadScaleFile (const juce::File& file, juce::String& error)
{
    juce::String text;
    return readTuningFile (file, text, error) && loadScale (text, error);
}

bool KaveluneProcessor::loadKeyboardMappingFile (const juce::File& file, juce::String& error)
{
    juce::String text;
    return readTuningFile (file, text, error) && loadKeyboardMapping (text, error);
}

void KaveluneProcessor::useStandardTuning()
{
    juce::String unused;
    useTuningFiles ({}, unused);
}

juce::String KaveluneProcessor::tuningName() const
{
    const std::lock_guard<std::mutex> hold (tuningLock);
    return tuningFiles.name;
}

juce::ValueTree KaveluneProcessor::playingState() const
{
    juce::ValueTree learn ("MIDI_LEARN");
    for (const auto& [controller, row] : controllerBindings.list())
        learn.appendChild (
            juce::ValueTree ("CONTROLLER", {{"number", controller},
                                            {"parameter", juce::String (kav::parameterTable()[(size_t)row].id)}}),
            nullptr);

    TuningFiles files;
    {
        const std::lock_guard<std::mutex> hold (tuningLock);
        files = tuningFiles;
    }
    juce::ValueTree tuning ("TUNING");
    if (files.scale.isNotEmpty())
        tuning.setProperty ("scale", packed (files.scale), nullptr);
    if (files.mapping.isNotEmpty())
        tuning.setProperty ("mapping", packed (files.mapping), nullptr);

    juce::ValueTree playing ("PLAYING");
    if (followProgramChange.load())
        playing.setProperty ("followProgramChange", true, nullptr);
    playing.appendChild (learn, nullptr);
    playing.appendChild (tuning, nullptr);
    return playing;
}

void KaveluneProcessor::restorePlayingState (const juce::ValueTree& tree)
{
    // A project without them (made before they existed) has no learned controllers and the standard tuning.
    const auto playing = tree.getChildWithName ("PLAYING");

    cancelLearning();
    followProgramChange.store (playing.getProperty ("followProgramChange").toString() == "1");
    controllerBindings.forgetAll();
    for (const auto& binding : playing.getChildWithName ("MIDI_LEARN"))
    {
        const auto number = binding.getProperty ("number").toString();
        if (binding.hasType ("CONTROLLER") && number.isNotEmpty() && number.length() <= 3 &&
            number.containsOnly ("0123456789"))
            controllerBindings.bind (number.getIntValue(), rowOf (binding.getProperty ("parameter").toString()));
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
        followBindings();
    else
        learnedValuesToHost.triggerAsyncUpdate();

    const auto tuning = playing.getChildWithName ("TUNING");
    TuningFiles files;
    juce::String error;
    const bool readable = (!tuning.hasProperty ("scale") || unpacked (tuning.getProperty ("scale"), files.scale)) &&
                          (!tuning.hasProperty ("mapping") || unpacked (tuning.getProperty ("mapping"), files.mapping));
    if (!readable || !useTuningFiles (files, error))
        useStandardTuning();
}
