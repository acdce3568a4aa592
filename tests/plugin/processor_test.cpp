#include "genome/Presets.h"
#include "plugin/Parameters.h"
#include "plugin/Plugin.h"
#include "tests/common/SameControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

enum class Kind
{
    floating,
    integer,
    choice,
    boolean
};

struct Row
{
    std::string id;
    std::string name;
    Kind kind;
    float min, max, step, defaultValue;
    bool automatable;
};

// The instrument's parameter set as a host must see it, written out here on its own rather than read from the
// table the parameters are built from.
std::vector<Row> expectedParameters()
{
    std::vector<Row> rows = {
        {"x", "Galaxy X", Kind::floating, 0, 1, 0, 0.5f, true},
        {"y", "Galaxy Y", Kind::floating, 0, 1, 0, 0.5f, true},
        {"matter", "Matter", Kind::floating, 0, 1, 0, 0.45f, true},
        {"alien", "Alien", Kind::floating, 0, 1, 0, 0.3f, true},
        {"motion", "Motion", Kind::floating, 0, 1, 0, 0.25f, true},
        {"bloom", "Bloom", Kind::floating, 0, 1, 0, 0.45f, true},
        {"space", "Space", Kind::floating, 0, 1, 0, 0.35f, true},
        {"gain", "Output", Kind::floating, 0, 1, 0, 0.65f, true},
        {"seed", "Constellation seed", Kind::integer, 1, 65535, 1, 1, true},
        {"depth", "Mutation range", Kind::floating, 0, 1, 0, 1.0f, true},
        {"resonator", "Resonator", Kind::floating, 0, 1, 0, 0.25f, true},
        {"shatter", "Shatter", Kind::floating, 0, 1, 0, 0.0f, true},
        {"halo", "Halo", Kind::floating, 0, 1, 0, 0.35f, true},
        {"engine", "Sound engine", Kind::integer, 0, 1, 1, 1, false},
        {"factory", "Factory sound", Kind::integer, -1, 95, 1, 0, false},
    };
    const float core[24] = {0.914110f, 0.175905f, 0.002335f, 0.000432f, 0.209338f, 0.133617f, 0.000000f, 0.055597f,
                            0.669956f, 0.126170f, 0.112330f, 0.537284f, 0.607938f, 0.843308f, 0.626723f, 0.596658f,
                            0.229557f, 0.065025f, 0.199293f, 0.000000f, 0.000000f, 0.846974f, 0.551806f, 0.147697f};
    for (int k = 0; k < 24; ++k)
        rows.push_back (
            {"g" + std::to_string (k), "Core gene " + std::to_string (k + 1), Kind::floating, 0, 1, 0, core[k], false});
    const std::vector<Row> rest = {
        {"weird", "Weirdness", Kind::floating, 0, 1, 0, 0.0f, true},
        {"acid", "Acid filter", Kind::floating, 0, 1, 0, 0.0f, true},
        {"chord", "Chord voices", Kind::choice, 0, 3, 1, 0, true},
        {"pattern", "Held-note pattern", Kind::choice, 0, 24, 1, 0, true},
        {"tempo", "Free tempo", Kind::floating, 70, 220, 0.1f, 145.0f, true},
        {"sync", "Host sync", Kind::boolean, 0, 1, 1, 1, true},
        {"stepGate", "Pattern gate", Kind::floating, 0, 1, 0, 0.58f, true},
        {"pitchRoute", "Pitch wheel destination", Kind::choice, 0, 6, 1, 0, true},
        {"modRoute", "Mod wheel destination", Kind::choice, 0, 6, 1, 0, true},
        {"bendRange", "Pitch bend semitones", Kind::integer, 1, 24, 1, 2, true},
        {"pitchDepth", "Pitch wheel depth", Kind::floating, 0, 1, 0, 1.0f, true},
        {"modDepth", "Mod wheel depth", Kind::floating, 0, 1, 0, 0.85f, true},
        {"vibrato", "Captured vibrato", Kind::floating, 0, 1, 0, 0.0f, true},
    };
    rows.insert (rows.end(), rest.begin(), rest.end());
    return rows;
}

// The kind as a host tells it: a switch is boolean, a choice discrete, an integer has one step per value, a
// float the framework's continuous count.
Kind kindOf (juce::RangedAudioParameter* p)
{
    if (p->isBoolean())
        return Kind::boolean;
    if (p->isDiscrete())
        return Kind::choice;
    if (p->getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps())
    {
        EXPECT_EQ (p->getNumSteps(), (int)p->getNormalisableRange().getRange().getLength() + 1);
        return Kind::integer;
    }
    return Kind::floating;
}

TEST (Processor, ParametersAsTheHostSeesThem)
{
    KaveluneProcessor p;
    const auto& params = p.getParameters();
    const auto rows = expectedParameters();
    ASSERT_EQ (rows.size(), 52u);
    ASSERT_EQ (params.size(), 52);

    for (int i = 0; i < 52; ++i)
    {
        const auto& row = rows[(size_t)i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (row.id);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_TRUE (kindOf (ranged) == row.kind);
        EXPECT_EQ (ranged->getLabel(), juce::String());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->isAutomatable(), row.automatable);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.min);
        EXPECT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue, 1e-6f);
    }

    const auto pattern = param (p, "pattern").getAllValueStrings();
    ASSERT_EQ (pattern.size(), 25);
    EXPECT_EQ (pattern[0], "Off");
    EXPECT_EQ (pattern[1], "Chrome 303");
    EXPECT_EQ (pattern[24], "Event Spiral");
    EXPECT_EQ (param (p, "chord").getAllValueStrings().joinIntoString (","), "Off,Minor,Suspended,Dominant 7");
    EXPECT_EQ (param (p, "modRoute").getAllValueStrings().joinIntoString (","),
               "Galaxy Growth,Galaxy Orbit,Alien,Tone,Weirdness,FX Flood,Vibrato");
    EXPECT_EQ (param (p, "pitchRoute").getAllValueStrings().joinIntoString (","),
               "Pitch,Galaxy X,Galaxy Y,Alien,Tone,Weirdness,FX Flood");
    EXPECT_EQ (param (p, "sync").getAllValueStrings().joinIntoString (","), "Off,On");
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

TEST (Processor, NonFiniteHostValuesNeverEnter)
{
    // Every parameter keeps its last finite value, its stored value stays finite and the sound stays unedited.
    KaveluneProcessor p;
    p.loadFactoryPreset (17, false);
    p.setPhysical ("x", 0.31f, false);
    p.setPhysical ("tempo", 181.3f, false);
    p.modified = false;
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    const auto before = p.parameters.copyState().createXml()->toString();

    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        for (auto* parameter : p.getParameters())
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (bad);
            parameter->endChangeGesture();
            // The framework's VST3 wrapper sets a value this way while the transport runs.
            parameter->setValue (bad);
            // The LV2 wrapper converts a host's plain value first.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (bad));
        }

    for (int i = 0; i < p.getParameters().size(); ++i)
        EXPECT_EQ (p.getParameters()[i]->getValue(), values[(size_t)i]) << kav::parameterTable()[(size_t)i].id;
    EXPECT_EQ (p.parameters.copyState().createXml()->toString(), before);
    EXPECT_FALSE (p.modified.load());

    // Finite values still arrive, the ends of the range included.
    param (p, "x").setValueNotifyingHost (1.0f);
    param (p, "bendRange").setValueNotifyingHost (0.0f);
    EXPECT_EQ (p.controls().x, 1.0f);
    EXPECT_EQ (p.controls().bendRange, 1);
    EXPECT_TRUE (p.modified.load());
}

TEST (Processor, AllDefaultsGiveTheDefaultRecord)
{
    KaveluneProcessor p;
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (param->getDefaultValue());
    test::expectSameControls (kav::Controls{}, p.controls());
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
    EXPECT_EQ (p.getNumPrograms(), 97);
    EXPECT_EQ (p.getProgramName (0), "Born Of Light");
    EXPECT_EQ (p.getProgramName (95), "Event Spiral");
    EXPECT_EQ (p.getProgramName (96), "Your own discovery");
    EXPECT_EQ (p.getProgramName (200), "");
    EXPECT_EQ (p.getProgramName (-3), "");

    param (p, "gain").setValueNotifyingHost (0.2f);
    const float gain = p.controls().gain;
    p.setCurrentProgram (95);
    EXPECT_EQ (p.getCurrentProgram(), 95);
    EXPECT_EQ (p.controls().pattern, 24);
    EXPECT_FALSE (p.modified.load());
    EXPECT_EQ (p.controls().gain, gain);

    // A sound that is not a factory sound is none of them, so that a host can choose any, program 0 included.
    p.setPhysical ("factory", -1.0f, false);
    p.setPhysical ("seed", 999.0f, false);
    EXPECT_EQ (p.getCurrentProgram(), 96);
    p.setCurrentProgram (96);
    EXPECT_EQ (p.controls().seed, 999) << "choosing the own-sound program keeps the sound";
    EXPECT_EQ (p.getCurrentProgram(), 96);

    // An index past the list, whatever its source (the framework's VST3 wrapper turns NaN and the infinities into
    // the lowest int; an LV2 preset can name any number), loads nothing, not the nearest sound.
    for (const int index : {-1, 97, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        p.setCurrentProgram (index);
        p.loadFactoryPreset (index, true);
        EXPECT_EQ (p.controls().seed, 999) << index;
        EXPECT_EQ (p.getCurrentProgram(), 96) << index;
    }
    p.setCurrentProgram (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.controls().seed, 31);
}

// With no voice sounding, a program change takes the new sound at once, as a restored state does: a held note
// then plays exactly as on an instance that held that sound from the start, not a glide from "Neural Acid".
TEST (Processor, AProgramChangeWithNothingSoundingTakesTheSoundAtOnce)
{
    const std::vector<int> cases[] = {{6}, {95}, {12, 6}};
    auto play = [] (KaveluneProcessor& p)
    {
        juce::AudioBuffer<float> out (2, 2048);
        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, 512);
        }
        return out;
    };
    for (const auto& programs : cases)
    {
        SCOPED_TRACE (::testing::Message() << "programs " << programs.front() << " .. " << programs.back());
        KaveluneProcessor changed, fresh;
        changed.setPlayConfigDetails (0, 2, 48000.0, 512);
        changed.prepareToPlay (48000.0, 512);
        for (const int program : programs)
            changed.setCurrentProgram (program);
        fresh.setCurrentProgram (programs.back());
        fresh.setPlayConfigDetails (0, 2, 48000.0, 512);
        fresh.prepareToPlay (48000.0, 512);

        const auto heard = play (changed), expected = play (fresh);
        int firstDifference = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < heard.getNumSamples() && firstDifference < 0; ++i)
                if (std::memcmp (heard.getReadPointer (ch) + i, expected.getReadPointer (ch) + i, sizeof (float)) != 0)
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1);
        EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.0f) << "the note sounds";
    }
}

// Where a row's value sits in the record.
struct FieldBytes
{
    size_t begin, size;
    std::string id;
};

TEST (ParameterTable, NamesEveryControlsFieldOnce)
{
    const kav::Controls c;
    const auto offset = [&c] (const void* field) { return (size_t)((const char*)field - (const char*)&c); };
    std::vector<FieldBytes> fields;
    for (const auto& p : kav::parameterTable())
    {
        const auto& f = p.field;
        if (f.real != nullptr)
            fields.push_back ({offset (&(c.*f.real)), sizeof (float), p.id});
        else if (f.integer != nullptr)
            fields.push_back ({offset (&(c.*f.integer)), sizeof (int), p.id});
        else if (f.flag != nullptr)
            fields.push_back ({offset (&(c.*f.flag)), sizeof (bool), p.id});
        else if (f.gene >= 0)
            fields.push_back ({offset (&c.genes[(size_t)f.gene]), sizeof (float), p.id});
        else
            EXPECT_EQ (p.id, "factory") << "only the factory number lives outside the record";
    }
    std::sort (fields.begin(), fields.end(), [] (const auto& a, const auto& b) { return a.begin < b.begin; });

    // Each field starts where the one before it ends, give or take the padding that aligns it: a field no
    // row names leaves a gap, two rows naming one field overlap.
    size_t end = 0;
    for (const auto& f : fields)
    {
        EXPECT_EQ (f.begin, (end + f.size - 1) / f.size * f.size) << f.id;
        end = f.begin + f.size;
    }
    EXPECT_EQ ((end + alignof (kav::Controls) - 1) / alignof (kav::Controls) * alignof (kav::Controls),
               sizeof (kav::Controls));
}

TEST (ParameterTable, RowsWriteWhatTheyReadBack)
{
    const auto& table = kav::parameterTable();
    const auto written = [&table] (size_t i)
    {
        // Distinct in every row; integers drop the fraction, a switch below one half is off.
        const auto& f = table[i].field;
        if (f.flag != nullptr)
            return std::pair{0.49f, 0.0f};
        const float whole = (float)(i + 2);
        return std::pair{whole + 0.75f, f.integer != nullptr ? whole : whole + 0.75f};
    };

    kav::Controls c;
    for (size_t i = 0; i < table.size(); ++i)
        kav::setField (c, table[i].field, written (i).first);
    for (size_t i = 0; i < table.size(); ++i)
    {
        if (table[i].field.exists())
        {
            EXPECT_EQ (kav::fieldValue (c, table[i].field), written (i).second) << table[i].id;
        }
    }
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
