#include "genome/Presets.h"
#include "plugin/Parameters.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& param (KaveluneProcessor& p, const char* id)
{
    auto* r = p.parameters.getParameter (id);
    EXPECT_NE (r, nullptr) << id;
    return *r;
}

TEST (Processor, Identity)
{
    KaveluneProcessor p;
    EXPECT_EQ (p.getName(), "KAVELUNE");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 60.0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, ParametersAsTheHostSeesThem)
{
    KaveluneProcessor p;
    const auto& params = p.getParameters();
    const auto& table = kav::parameterTable();
    ASSERT_EQ (params.size(), 52);

    for (int i = 0; i < 52; ++i)
    {
        const auto& spec = table[(size_t)i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (spec.id);
        EXPECT_EQ (ranged->getParameterID(), juce::String (spec.id));
        EXPECT_EQ (ranged->getName (100), juce::String (spec.name));
        EXPECT_EQ (ranged->getLabel(), juce::String());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->isAutomatable(), spec.automatable);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, spec.min);
        EXPECT_EQ (range.end, spec.max);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), spec.defaultValue);
    }

    // Spot checks against the table's own text, so a wrong table cannot pass on its own.
    EXPECT_EQ (params[7]->getName (100), "Output");
    EXPECT_EQ (params[15]->getName (100), "Core gene 1");
    EXPECT_EQ (params[38]->getName (100), "Core gene 24");
    EXPECT_EQ (params[51]->getName (100), "Captured vibrato");
    EXPECT_EQ (param (p, "tempo").getNormalisableRange().interval, 0.1f);
    EXPECT_EQ (param (p, "x").getNormalisableRange().interval, 0.0f);

    auto& pattern = dynamic_cast<juce::AudioParameterChoice&> (param (p, "pattern"));
    ASSERT_EQ (pattern.choices.size(), 25);
    EXPECT_EQ (pattern.choices[0], "Off");
    EXPECT_EQ (pattern.choices[1], "Chrome 303");
    EXPECT_EQ (pattern.choices[24], "Event Spiral");
    auto& chord = dynamic_cast<juce::AudioParameterChoice&> (param (p, "chord"));
    EXPECT_EQ (chord.choices.joinIntoString (","), "Off,Minor,Suspended,Dominant 7");
    auto& modRoute = dynamic_cast<juce::AudioParameterChoice&> (param (p, "modRoute"));
    EXPECT_EQ (modRoute.choices.joinIntoString (","),
               "Galaxy Growth,Galaxy Orbit,Alien,Tone,Weirdness,FX Flood,Vibrato");
    auto& pitchRoute = dynamic_cast<juce::AudioParameterChoice&> (param (p, "pitchRoute"));
    EXPECT_EQ (pitchRoute.choices.joinIntoString (","), "Pitch,Galaxy X,Galaxy Y,Alien,Tone,Weirdness,FX Flood");
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (p, "sync")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param (p, "seed")), nullptr);
}

TEST (Processor, GeneDefaultsAreTheDefaultCore)
{
    KaveluneProcessor p;
    const auto core = kav::makeCore (0, 31);
    for (int k = 0; k < 24; ++k)
    {
        auto& g = param (p, ("g" + std::to_string (k)).c_str());
        EXPECT_FLOAT_EQ (g.convertFrom0to1 (g.getDefaultValue()), core[(size_t)k]);
        // A host's "reset to default" lands on the core value, not 0 or 0.5.
        g.setValueNotifyingHost (g.getDefaultValue());
        EXPECT_FLOAT_EQ (p.controls().genes[(size_t)k], core[(size_t)k]);
    }
}

TEST (Processor, NewInstanceHoldsNeuralAcidUnmodified)
{
    KaveluneProcessor p;
    EXPECT_EQ (p.getCurrentProgram(), 48);
    EXPECT_FALSE (p.modified.load());
    const auto c = p.controls();
    const auto expected = kav::presetControls (48);
    EXPECT_EQ (c.seed, 10009);
    EXPECT_EQ (c.genes, expected.genes);
    EXPECT_FLOAT_EQ (c.acid, 1.0f);
    EXPECT_EQ (c.bendRange, 12);

    // Any later change marks the sound as edited.
    param (p, "alien").setValueNotifyingHost (0.9f);
    EXPECT_TRUE (p.modified.load());
}

TEST (Processor, AllDefaultsGiveTheDefaultRecord)
{
    KaveluneProcessor p;
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (param->getDefaultValue());
    const auto c = p.controls();
    const kav::Controls d;
    EXPECT_EQ (c.x, d.x);
    EXPECT_EQ (c.matter, d.matter);
    EXPECT_EQ (c.gain, d.gain);
    EXPECT_EQ (c.seed, d.seed);
    EXPECT_EQ (c.engine, d.engine);
    EXPECT_EQ (c.tempo, d.tempo);
    EXPECT_EQ (c.stepGate, d.stepGate);
    EXPECT_EQ (c.modDepth, d.modDepth);
    EXPECT_EQ (c.pattern, d.pattern);
    EXPECT_EQ (c.bendRange, d.bendRange);
    EXPECT_EQ (c.sync, d.sync);
    EXPECT_EQ (c.genes, d.genes);
}

TEST (Processor, ControlsReadChoicesIntegersAndSwitches)
{
    KaveluneProcessor p;
    p.setPhysical ("pattern", 24.0f, false);
    p.setPhysical ("chord", 3.0f, false);
    p.setPhysical ("sync", 0.0f, false);
    p.setPhysical ("seed", 65535.0f, false);
    p.setPhysical ("engine", 0.0f, false);
    p.setPhysical ("bendRange", 30.0f, false);
    p.setPhysical ("tempo", 100.04f, false);
    p.setPhysical ("nothing", 1.0f, true);
    const auto c = p.controls();
    EXPECT_EQ (c.pattern, 24);
    EXPECT_EQ (c.chord, 3);
    EXPECT_FALSE (c.sync);
    EXPECT_EQ (c.seed, 65535);
    EXPECT_EQ (c.engine, 0);
    EXPECT_EQ (c.bendRange, 24);
    EXPECT_NEAR (c.tempo, 100.0f, 1e-4f);
}

TEST (Processor, Programs)
{
    KaveluneProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 96);
    EXPECT_EQ (p.getProgramName (0), "Born Of Light");
    EXPECT_EQ (p.getProgramName (96), "Event Spiral");
    EXPECT_EQ (p.getProgramName (200), "Event Spiral");
    EXPECT_EQ (p.getProgramName (-3), "Born Of Light");

    param (p, "gain").setValueNotifyingHost (0.2f);
    const float gain = p.controls().gain;
    p.setCurrentProgram (95);
    EXPECT_EQ (p.getCurrentProgram(), 95);
    EXPECT_EQ (p.controls().pattern, 24);
    EXPECT_FALSE (p.modified.load());
    EXPECT_EQ (p.controls().gain, gain);

    p.loadFactoryPreset (-5, false);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.controls().seed, 31);

    p.setPhysical ("factory", -1.0f, false);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Processor, BusLayouts)
{
    KaveluneProcessor p;
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool ok;
    } cases[] = {
        {Set::disabled(), Set::stereo(), true},         {Set::disabled(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), false},          {Set::mono(), Set::mono(), false},
        {Set::disabled(), Set::create5point1(), false}, {Set::disabled(), Set::disabled(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace
