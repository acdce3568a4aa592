#include "Plugin.h"

#include "../editor/PluginEditor.h"
#include "../genome/Presets.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// One of the framework's parameters behind a check. A host can hand a parameter NaN or an infinity (the
// framework's VST3 wrapper passes a host's value on unclamped), which would turn every sample into NaN and be
// saved with the project; such a value never reaches the parameter, which keeps its last finite value.
// Everything else is the framework parameter's own.
//
// The LV2 wrapper converts a host's plain value through the parameter's range before setting it, where the
// framework's integer and choice ranges would round NaN to a whole number and every range would clamp an
// infinity to one of its ends; the range here turns a plain value that is not finite into NaN, to be refused
// like any other. Finite values convert exactly as the framework's range converts them.
class FiniteParameter final : public juce::RangedAudioParameter
{
public:
    explicit FiniteParameter (std::unique_ptr<juce::RangedAudioParameter> p)
        : juce::RangedAudioParameter (juce::ParameterID{p->getParameterID(), p->getVersionHint()}, p->name,
                                      juce::AudioProcessorParameterWithIDAttributes()
                                          .withLabel (p->label)
                                          .withCategory (p->category)
                                          .withMeta (p->isMetaParameter())
                                          .withAutomatable (p->isAutomatable())
                                          .withInverted (p->isOrientationInverted())),
          inner (std::move (p)), range (nanKeepingRange (inner->getNormalisableRange()))
    {
    }

    float getValue() const override { return framework().getValue(); }
    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            framework().setValue (newValue);
    }
    float getDefaultValue() const override { return framework().getDefaultValue(); }
    int getNumSteps() const override { return framework().getNumSteps(); }
    bool isDiscrete() const override { return framework().isDiscrete(); }
    bool isBoolean() const override { return framework().isBoolean(); }
    juce::String getText (float normalised, int length) const override
    {
        return framework().getText (normalised, length);
    }
    float getValueForText (const juce::String& text) const override { return framework().getValueForText (text); }
    juce::StringArray getAllValueStrings() const override { return framework().getAllValueStrings(); }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    static juce::NormalisableRange<float> nanKeepingRange (const juce::NormalisableRange<float>& r)
    {
        juce::NormalisableRange<float> keeping (
            r.start, r.end, [&r] (float, float, float v) { return r.convertFrom0to1 (v); },
            [&r] (float, float, float v)
            { return std::isfinite (v) ? r.convertTo0to1 (v) : std::numeric_limits<float>::quiet_NaN(); },
            [&r] (float, float, float v) { return std::isfinite (v) ? r.snapToLegalValue (v) : v; });
        keeping.interval = r.interval;
        keeping.skew = r.skew;
        keeping.symmetricSkew = r.symmetricSkew;
        return keeping;
    }

    // The framework's classes keep these private; as an AudioProcessorParameter they are open to all.
    juce::AudioProcessorParameter& framework() const { return *inner; }

    const std::unique_ptr<juce::RangedAudioParameter> inner;
    const juce::NormalisableRange<float> range;
};

void add (juce::AudioProcessorValueTreeState::ParameterLayout& layout, std::unique_ptr<juce::RangedAudioParameter> p)
{
    layout.add (std::make_unique<FiniteParameter> (std::move (p)));
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : kav::parameterTable())
    {
        const juce::ParameterID id{p.id, 1};
        switch (p.kind)
        {
        case kav::ParameterKind::floating:
            if (p.automatable)
                add (layout,
                     std::make_unique<juce::AudioParameterFloat> (
                         id, p.name, juce::NormalisableRange<float> (p.min, p.max, p.step, 1.0f), p.defaultValue));
            else
                add (layout, std::make_unique<juce::AudioParameterFloat> (
                                 id, p.name, juce::NormalisableRange<float> (p.min, p.max, p.step, 1.0f),
                                 p.defaultValue, juce::AudioParameterFloatAttributes().withAutomatable (false)));
            break;
        case kav::ParameterKind::integer:
            add (layout, std::make_unique<juce::AudioParameterInt> (
                             id, p.name, (int)p.min, (int)p.max, (int)p.defaultValue,
                             juce::AudioParameterIntAttributes().withAutomatable (p.automatable)));
            break;
        case kav::ParameterKind::choice:
        {
            juce::StringArray texts;
            for (const auto& t : p.choices)
                texts.add (t);
            add (layout, std::make_unique<juce::AudioParameterChoice> (id, p.name, texts, (int)p.defaultValue));
            break;
        }
        case kav::ParameterKind::boolean:
            add (layout, std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue >= 0.5f));
            break;
        }
    }
    return layout;
}
} // namespace

KaveluneProcessor::KaveluneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KAVELUNE_V1", createLayout())
{
    const auto& table = kav::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        parameterValues[i] = parameters.getRawParameterValue (table[i].id);
        rangedParameters[i] = parameters.getParameter (table[i].id);
    }

    defaultState = parameters.copyState();

    loadFactoryPreset (48, false);
    // The framework passes a parameter's first notice on to its listeners even when the value stays the same;
    // taken here, so that later only a change marks the sound as edited.
    for (auto* p : getParameters())
        p->setValueNotifyingHost (p->getValue());

    for (const auto& p : kav::parameterTable())
        parameters.addParameterListener (p.id, this);
}

KaveluneProcessor::~KaveluneProcessor()
{
    for (const auto& p : kav::parameterTable())
        parameters.removeParameterListener (p.id, this);
}

bool KaveluneProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.getMainInputChannelSet() != juce::AudioChannelSet::disabled())
        return false;
    const auto out = layout.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* KaveluneProcessor::createEditor() { return new Editor (*this); }

int KaveluneProcessor::getCurrentProgram()
{
    const int f = (int)parameterValue ("factory");
    return f >= 0 && f < kav::numPresets ? f : ownSoundProgram;
}

void KaveluneProcessor::setCurrentProgram (int index)
{
    // Choosing the own-sound program keeps whatever sound is there, and so does an index past the list (the
    // framework's VST3 wrapper turns a host's NaN or infinity into one).
    loadFactoryPreset (index, true);
    // As after a restored state: with no voice sounding, the engine takes the new sound at once instead of gliding
    // from the one it held, whose last traces (settings gliding towards 0) would never quite go.
    if (index >= 0 && index < kav::numPresets && activeVoices.load() == 0)
        soundChanged.store (true);
}

const juce::String KaveluneProcessor::getProgramName (int index)
{
    if (index == ownSoundProgram)
        return "Your own discovery";
    return index >= 0 && index < kav::numPresets ? juce::String (kav::presets[(size_t)index].name) : juce::String();
}

void KaveluneProcessor::alignNormalisedValues()
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const float exact =
                ranged->convertTo0to1 (parameters.getRawParameterValue (ranged->getParameterID())->load());
            // Silently: the stored value is unchanged, and a host reads the values back after a restore.
            if (ranged->getValue() != exact)
                ranged->setValue (exact);
        }
}

void KaveluneProcessor::parameterChanged (const juce::String&, float) { modified.store (true); }

kav::Controls KaveluneProcessor::controls() const
{
    const auto& table = kav::parameterTable();
    kav::Controls c;
    for (size_t i = 0; i < table.size(); ++i)
        kav::setField (c, table[i].field, parameterValues[i]->load());
    return c;
}

float KaveluneProcessor::parameterValue (std::string_view id) const
{
    return parameterValues[(size_t)kav::parameterIndex (id)]->load();
}

void KaveluneProcessor::setParameterNotifyingHost (const juce::String& id, float plainValue)
{
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void KaveluneProcessor::setPhysical (const juce::String& id, float value, bool gesture)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    if (gesture)
        p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    if (gesture)
        p->endChangeGesture();
}

void KaveluneProcessor::loadFactoryPreset (int index, bool notifyHost)
{
    // An index past the list names no sound: nothing loads, rather than the nearest one.
    if (index < 0 || index >= kav::numPresets)
        return;
    auto c = kav::presetControls (index);

    // A factory sound always plays on the current engine.
    c.engine = kav::currentEngine;
    for (const auto& p : kav::parameterTable())
    {
        if (p.keptByFactorySounds)
            continue;
        setParameterNotifyingHost (p.id, p.id == "factory" ? (float)index : kav::fieldValue (c, p.field));
    }

    modified.store (false);

    if (notifyHost)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KaveluneProcessor(); }
