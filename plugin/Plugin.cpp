#include "Plugin.h"

#include "../editor/PluginEditor.h"
#include "../genome/Presets.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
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
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, juce::NormalisableRange<float> (p.min, p.max, p.step, 1.0f), p.defaultValue));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, juce::NormalisableRange<float> (p.min, p.max, p.step, 1.0f), p.defaultValue,
                    juce::AudioParameterFloatAttributes().withAutomatable (false)));
            break;
        case kav::ParameterKind::integer:
            layout.add (std::make_unique<juce::AudioParameterInt> (
                id, p.name, (int)p.min, (int)p.max, (int)p.defaultValue,
                juce::AudioParameterIntAttributes().withAutomatable (p.automatable)));
            break;
        case kav::ParameterKind::choice:
        {
            juce::StringArray texts;
            for (const auto& t : p.choices)
                texts.add (t);
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, p.name, texts, (int)p.defaultValue));
            break;
        }
        case kav::ParameterKind::boolean:
            layout.add (std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue >= 0.5f));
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
    for (int k = 0; k < 24; ++k)
        geneValues[(size_t)k] = parameters.getRawParameterValue ("g" + juce::String (k));

    static constexpr const char* controlIds[28] = {
        "x",        "y",          "matter",   "alien",     "motion",     "bloom",    "space",
        "gain",     "seed",       "depth",    "resonator", "shatter",    "halo",     "engine",
        "factory",  "weird",      "acid",     "chord",     "pattern",    "tempo",    "sync",
        "stepGate", "pitchRoute", "modRoute", "bendRange", "pitchDepth", "modDepth", "vibrato"};
    for (size_t i = 0; i < controlValues.size(); ++i)
        controlValues[i] = parameters.getRawParameterValue (controlIds[i]);

    defaultState = parameters.copyState();

    loadFactoryPreset (48, false);

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.addParameterListener (ranged->getParameterID(), this);
}

KaveluneProcessor::~KaveluneProcessor()
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.removeParameterListener (ranged->getParameterID(), this);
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
    const int f = (int)controlValues[cFactory]->load();
    return f >= 0 && f < kav::numPresets ? f : ownSoundProgram;
}

void KaveluneProcessor::setCurrentProgram (int index)
{
    // Choosing the own-sound program keeps whatever sound is there.
    if (index != ownSoundProgram)
        loadFactoryPreset (index, true);
}

const juce::String KaveluneProcessor::getProgramName (int index)
{
    if (index == ownSoundProgram)
        return "Your own discovery";
    return kav::presets[(size_t)std::clamp (index, 0, kav::numPresets - 1)].name;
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
    const auto value = [this] (int i) { return controlValues[(size_t)i]->load(); };
    const auto integer = [&] (int i) { return (int)value (i); };

    kav::Controls c;
    c.x = value (cX);
    c.y = value (cY);
    c.matter = value (cMatter);
    c.alien = value (cAlien);
    c.motion = value (cMotion);
    c.bloom = value (cBloom);
    c.space = value (cSpace);
    c.gain = value (cGain);
    c.seed = integer (cSeed);
    c.depth = value (cDepth);
    c.resonator = value (cResonator);
    c.shatter = value (cShatter);
    c.halo = value (cHalo);
    c.engine = integer (cEngine);
    c.weird = value (cWeird);
    c.acid = value (cAcid);
    c.stepGate = value (cStepGate);
    c.tempo = value (cTempo);
    c.pitchDepth = value (cPitchDepth);
    c.modDepth = value (cModDepth);
    c.vibrato = value (cVibrato);
    c.pattern = integer (cPattern);
    c.chord = integer (cChord);
    c.pitchRoute = integer (cPitchRoute);
    c.modRoute = integer (cModRoute);
    c.bendRange = integer (cBendRange);
    c.sync = value (cSync) >= 0.5f;
    for (size_t k = 0; k < c.genes.size(); ++k)
        c.genes[k] = geneValues[k]->load();
    return c;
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
    const int i = std::clamp (index, 0, kav::numPresets - 1);
    const auto c = kav::presetControls (i);

    setParameterNotifyingHost ("x", c.x);
    setParameterNotifyingHost ("y", c.y);
    setParameterNotifyingHost ("seed", (float)c.seed);
    setParameterNotifyingHost ("matter", c.matter);
    setParameterNotifyingHost ("alien", c.alien);
    setParameterNotifyingHost ("motion", c.motion);
    setParameterNotifyingHost ("bloom", c.bloom);
    setParameterNotifyingHost ("space", c.space);
    setParameterNotifyingHost ("depth", c.depth);
    setParameterNotifyingHost ("resonator", c.resonator);
    setParameterNotifyingHost ("shatter", c.shatter);
    setParameterNotifyingHost ("halo", c.halo);
    setParameterNotifyingHost ("engine", 1.0f);
    setParameterNotifyingHost ("factory", (float)i);
    for (int k = 0; k < 24; ++k)
        setParameterNotifyingHost ("g" + juce::String (k), c.genes[(size_t)k]);
    setParameterNotifyingHost ("weird", c.weird);
    setParameterNotifyingHost ("acid", c.acid);
    setParameterNotifyingHost ("chord", (float)c.chord);
    setParameterNotifyingHost ("pattern", (float)c.pattern);
    setParameterNotifyingHost ("tempo", c.tempo);
    setParameterNotifyingHost ("sync", c.sync ? 1.0f : 0.0f);
    setParameterNotifyingHost ("stepGate", c.stepGate);
    setParameterNotifyingHost ("pitchRoute", (float)c.pitchRoute);
    setParameterNotifyingHost ("modRoute", (float)c.modRoute);
    setParameterNotifyingHost ("bendRange", (float)c.bendRange);
    setParameterNotifyingHost ("pitchDepth", c.pitchDepth);
    setParameterNotifyingHost ("modDepth", c.modDepth);
    setParameterNotifyingHost ("vibrato", c.vibrato);

    modified.store (false);

    if (notifyHost)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KaveluneProcessor(); }
