#include "genome/Presets.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

// A hosted instance and the format that made it; the format outlives the instance.
struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// Scans the built bundle and instantiates what it finds, as a host does.
Hosted load (Format kind, double sampleRate = 48000.0, int blockSize = 512)
{
    Hosted h;
    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == Format::vst3)
    {
        h.format = std::make_unique<juce::VST3PluginFormat>();
        h.format->findAllTypesForFile (found, KAV_VST3_BUNDLE);
    }
    else
    {
        h.format = std::make_unique<juce::LV2PluginFormat>();
        // KAV_LV2_FOLDER in the environment points the scan at another tree, such as an unpacked package.
        const auto* folder = std::getenv ("KAV_LV2_FOLDER");
        h.format->searchPathsForPlugins (juce::FileSearchPath (folder != nullptr ? folder : KAV_LV2_FOLDER), false,
                                         false);
        h.format->findAllTypesForFile (found, KAV_LV2_URI);
    }
    if (found.size() != 1)
    {
        ADD_FAILURE() << formatName (kind) << " scan found " << found.size() << " plug-ins, expected 1";
        return h;
    }
    h.description = *found[0];
    juce::String error;
    h.plugin = h.format->createInstanceFromDescription (h.description, sampleRate, blockSize, error);
    EXPECT_NE (h.plugin, nullptr) << error;
    return h;
}

// A parameter's plain value as the host's 0..1 value.
float normalised (const kav::ParameterSpec& spec, float plain) { return (plain - spec.min) / (spec.max - spec.min); }

int tableIndex (const std::string& id)
{
    const auto& table = kav::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return (int)i;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// Host automation as a DAW writes it: one gesture, one normalised value.
void automate (juce::AudioPluginInstance& p, const std::string& id, float plain)
{
    const int i = tableIndex (id);
    auto* param = p.getParameters()[i];
    ASSERT_EQ (param->getName (100), juce::String (kav::parameterTable()[(size_t)i].name));
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised (kav::parameterTable()[(size_t)i], plain));
    param->endChangeGesture();
}

struct Note
{
    int start, length, number;
};

struct Timed
{
    int position;
    juce::MidiMessage message;
};

std::vector<Timed> notes (std::initializer_list<Note> list)
{
    std::vector<Timed> events;
    for (const auto& n : list)
    {
        events.push_back ({n.start, juce::MidiMessage::noteOn (1, n.number, 0.8f)});
        events.push_back ({n.start + n.length, juce::MidiMessage::noteOff (1, n.number)});
    }
    return events;
}

// Renders numSamples in blocks of blockSize like a host's audio thread, each MIDI event at its sample position;
// beforeBlock (given the block's first sample) lets a test automate between blocks.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& p, double sampleRate, int blockSize, int numSamples,
                                 const std::vector<Timed>& events, const std::function<void (int)>& beforeBlock = {})
{
    p.prepareToPlay (sampleRate, blockSize);
    const int outputs = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> out (outputs, numSamples);
    juce::AudioBuffer<float> block (std::max (outputs, p.getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        midi.clear();
        for (const auto& e : events)
            if (e.position >= start && e.position < start + n)
                midi.addEvent (e.message, e.position - start);
        if (beforeBlock)
            beforeBlock (start);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        p.processBlock (block, midi);
        for (int c = 0; c < outputs; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    p.releaseResources();
    return out;
}

// Largest magnitude in samples [from, to) of one channel, or of all when channel is -1.
float peak (const juce::AudioBuffer<float>& b, int from, int to, int channel = -1)
{
    float m = 0.0f;
    for (int c = std::max (channel, 0); c < (channel < 0 ? b.getNumChannels() : channel + 1); ++c)
        for (int i = from; i < std::min (to, b.getNumSamples()); ++i)
            m = std::max (m, std::abs (b.getSample (c, i)));
    return m;
}

int firstNonFinite (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (!std::isfinite (b.getSample (c, i)))
                return i;
    return -1;
}

// The identifier a host stores automation and state under.
juce::String hostId (const juce::AudioProcessorParameter* p)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (p);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

constexpr float audible = 1.0e-3f; // -60 dBFS
constexpr float silent = 1.0e-5f;  // -100 dBFS

// The instrument's own state tree inside a hosted VST3 instance's state.
std::unique_ptr<juce::XmlElement> instrumentState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto outer = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int)component.getSize());
}

// The instrument's stored plain value of every parameter, by identifier.
std::map<juce::String, double> storedValues (juce::AudioPluginInstance& p)
{
    std::map<juce::String, double> values;
    if (const auto state = instrumentState (p))
        for (const auto* child : state->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

class EveryFormat : public ::testing::TestWithParam<Format>
{
};

TEST_P (EveryFormat, HostSeesAnInstrument)
{
    auto h = load (GetParam());
    ASSERT_NE (h.plugin, nullptr);
    EXPECT_EQ (h.description.name, "KAVELUNE");
    EXPECT_TRUE (h.description.isInstrument);
    EXPECT_EQ (h.description.numInputChannels, 0);
    EXPECT_EQ (h.description.numOutputChannels, 2);
    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE (h.description.category.contains ("Instrument")) << h.description.category;
        EXPECT_TRUE (h.description.category.contains ("Synth")) << h.description.category;
        EXPECT_EQ (h.description.version, "0.3.0");
    }

    auto& p = *h.plugin;
    EXPECT_EQ (p.getName(), "KAVELUNE");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST_P (EveryFormat, NoteOnSoundsFromItsSamplePosition)
{
    auto h = load (GetParam());
    ASSERT_NE (h.plugin, nullptr);
    // The note starts inside the first block, so a host that fires events at block starts shows up.
    const auto out = render (*h.plugin, 48000.0, 512, 24000, notes ({{300, 12000, 57}}));
    EXPECT_EQ (firstNonFinite (out), -1);
    EXPECT_LT (peak (out, 0, 300), silent);
    EXPECT_GT (peak (out, 300, 12300), audible);
}

TEST_P (EveryFormat, AllNotesOffSilencesAtOnce)
{
    // A VST3 host delivers controllers as parameters that the framework turns back into MIDI, so this also shows
    // that controllers reach the instrument at all.
    auto h = load (GetParam());
    ASSERT_NE (h.plugin, nullptr);
    auto events = notes ({{0, 24000, 50}});
    events.push_back ({12000, juce::MidiMessage::allNotesOff (1)});
    const auto out = render (*h.plugin, 48000.0, 512, 24000, events);
    EXPECT_GT (peak (out, 0, 12000), audible);
    EXPECT_LT (peak (out, 12480, 24000), silent);
}

// A hosted parameter by its display name; the formats list them in orders of their own.
juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

TEST_P (EveryFormat, NotANumberFromTheHostChangesNothing)
{
    // A host that sends NaN to every parameter while a note plays: the instrument plays on as if nothing came,
    // and the project saved afterwards reopens with its sound.
    const auto phrase = notes ({{0, 9000, 50}, {12000, 9000, 57}});
    const auto play = [&] (bool sendNaN, juce::MemoryBlock& saved)
    {
        auto h = load (GetParam());
        if (h.plugin == nullptr)
            return juce::AudioBuffer<float>();
        auto& p = *h.plugin;
        // A sound of its own, so that a project that lost it would show.
        for (const auto& [name, value] : {std::pair{"Galaxy X", 0.9f}, {"Alien", 0.8f}, {"Held-note pattern", 0.3f}})
            byName (p, name)->setValueNotifyingHost (value);
        const auto out =
            render (p, 48000.0, 512, 24000, phrase,
                    [&] (int start)
                    {
                        if (sendNaN && (start == 4608 || start == 15360))
                            for (const auto& spec : kav::parameterTable())
                                byName (p, spec.name)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
                    });
        saved = stateOf (p);
        return out;
    };
    juce::MemoryBlock savedWithNaN, savedWithout;
    const auto withNaN = play (true, savedWithNaN);
    const auto without = play (false, savedWithout);
    ASSERT_EQ (withNaN.getNumSamples(), 24000);
    EXPECT_EQ (firstNonFinite (withNaN), -1);
    EXPECT_GT (peak (withNaN, 12000, 24000), audible);
    EXPECT_TRUE (sameSamples (withNaN, without));

    const auto reopen = [&] (const juce::MemoryBlock* saved)
    {
        auto h = load (GetParam());
        if (h.plugin == nullptr)
            return juce::AudioBuffer<float>();
        if (saved != nullptr)
            h.plugin->setStateInformation (saved->getData(), (int)saved->getSize());
        return render (*h.plugin, 48000.0, 512, 12000, notes ({{0, 9000, 50}}));
    };
    const auto reopened = reopen (&savedWithNaN);
    EXPECT_EQ (firstNonFinite (reopened), -1);
    EXPECT_TRUE (sameSamples (reopened, reopen (&savedWithout)));
    EXPECT_FALSE (sameSamples (reopened, reopen (nullptr)))
        << "the project must not reopen with a new instance's sound";
}

INSTANTIATE_TEST_SUITE_P (Hosted, EveryFormat, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& p) { return std::string (formatName (p.param)); });

class RenderGrid : public ::testing::TestWithParam<std::tuple<Format, double, int>>
{
};

TEST_P (RenderGrid, FiniteAndAudible)
{
    const auto [format, sampleRate, blockSize] = GetParam();
    auto h = load (format, sampleRate, blockSize);
    ASSERT_NE (h.plugin, nullptr);
    const int sr = (int)sampleRate;
    // A chord whose notes start and stop at odd positions, then the tails ring on to the end.
    const auto chord = notes ({{17, sr / 5, 48}, {1001, sr / 6, 55}, {sr / 10 + 3, sr / 8, 63}});
    const auto out = render (*h.plugin, sampleRate, blockSize, sr * 2 / 5, chord);
    EXPECT_EQ (firstNonFinite (out), -1);
    EXPECT_GT (peak (out, 0, out.getNumSamples()), audible);
}

INSTANTIATE_TEST_SUITE_P (Hosted, RenderGrid,
                          ::testing::Combine (::testing::Values (Format::vst3, Format::lv2),
                                              ::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 64, 512, 4096)),
                          [] (const auto& p)
                          {
                              return std::string (formatName (std::get<0> (p.param))) + "_" +
                                     std::to_string ((int)std::get<1> (p.param)) + "Hz_" +
                                     std::to_string (std::get<2> (p.param));
                          });

TEST (HostedVst3, ParametersInTableOrder)
{
    auto h = load (Format::vst3);
    ASSERT_NE (h.plugin, nullptr);
    const auto& params = h.plugin->getParameters();
    const auto& table = kav::parameterTable();
    ASSERT_GE (params.size(), kav::numParameters + 2);

    for (int i = 0; i < kav::numParameters; ++i)
    {
        const auto& spec = table[(size_t)i];
        const auto* param = params[i];
        SCOPED_TRACE (spec.id);
        EXPECT_EQ (param->getName (100), juce::String (spec.name));
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_EQ (param->isAutomatable(), spec.automatable);
        EXPECT_NEAR (param->getDefaultValue(), normalised (spec, spec.defaultValue), 1e-6);
        // Projects store automation by these identifiers: they must follow from the parameter's string id.
        const auto hash = (juce::uint32)juce::String (spec.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ (hostId (param), juce::String (hash));

        // The framework reports choices and switches as stepped; integers and floats reach a host as continuous.
        if (spec.kind == kav::ParameterKind::choice || spec.kind == kav::ParameterKind::boolean)
        {
            EXPECT_EQ (param->getNumSteps(), (int)std::lround (spec.max - spec.min) + 1);
        }
        for (size_t k = 0; k < spec.choices.size(); ++k)
            EXPECT_EQ (param->getText ((float)k / (float)(spec.choices.size() - 1), 100),
                       juce::String (spec.choices[k]));
    }

    // Literal spot checks, so that a wrong table cannot pass on its own.
    EXPECT_EQ (hostId (params[0]), "120");
    EXPECT_EQ (params[2]->getName (100), "Matter");
    EXPECT_EQ (hostId (params[2]), "1066245825");
    EXPECT_EQ (params[15]->getName (100), "Core gene 1");
    EXPECT_EQ (params[42]->getNumSteps(), 25);
    EXPECT_EQ (params[51]->getName (100), "Captured vibrato");

    juce::StringArray extra;
    for (int i = kav::numParameters; i < params.size(); ++i)
        extra.add (params[i]->getName (100));
    EXPECT_TRUE (extra.contains ("Bypass")) << extra.joinIntoString (", ");
    EXPECT_TRUE (extra.contains ("Program")) << extra.joinIntoString (", ");
    EXPECT_NE (h.plugin->getBypassParameter(), nullptr);
}

TEST (HostedVst3, ProgramsAreTheFactoryLibrary)
{
    auto h = load (Format::vst3);
    ASSERT_NE (h.plugin, nullptr);
    auto& p = *h.plugin;
    // The 96 factory sounds, then the program that stands for any other sound.
    ASSERT_EQ (p.getNumPrograms(), 97);
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ (p.getProgramName (i), juce::String (kav::presets[(size_t)i].name)) << i;
    EXPECT_EQ (p.getProgramName (0), "Born Of Light");
    EXPECT_EQ (p.getProgramName (95), "Event Spiral");
    EXPECT_EQ (p.getProgramName (96), "Your own discovery");
    EXPECT_EQ (p.getCurrentProgram(), 48);

    // The host's parameter cache does not follow changes the instrument makes itself on the audio thread,
    // so the program's effect is read from what the instrument stores.
    for (int program : {5, 95, 0})
    {
        SCOPED_TRACE (program);
        p.setCurrentProgram (program);
        render (p, 48000.0, 512, 512, {});
        EXPECT_EQ (p.getCurrentProgram(), program);
        auto stored = storedValues (p);
        ASSERT_EQ (stored.size(), (size_t)kav::numParameters) << "the hosted instrument stored no complete state";
        const auto c = kav::presetControls (program);
        EXPECT_EQ (stored["factory"], program);
        EXPECT_EQ (stored["seed"], c.seed);
        EXPECT_EQ (stored["pattern"], c.pattern);
        EXPECT_NEAR (stored["matter"], c.matter, 1e-6);
        for (int k = 0; k < 24; ++k)
            EXPECT_NEAR (stored["g" + juce::String (k)], c.genes[(size_t)k], 1e-6) << k;
    }

    // NaN or an infinity on the host's "Program" parameter names no program: the sound stays as it was.
    p.setCurrentProgram (5);
    auto* program = byName (p, "Program");
    ASSERT_NE (program, nullptr);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (value);
        program->setValueNotifyingHost (value);
        render (p, 48000.0, 512, 512, {});
        EXPECT_EQ (storedValues (p)["factory"], 5);
    }
}

// Restores a host state whose instrument tree is the given one, as a host loading a project would.
void restoreInstrumentState (juce::AudioPluginInstance& p, const juce::XmlElement& tree)
{
    juce::MemoryBlock current;
    p.getStateInformation (current);
    auto outer = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int)current.getSize());
    ASSERT_NE (outer, nullptr);
    auto* component = outer->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (tree, inner);
    component->deleteAllTextElements();
    component->addTextElement (inner.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*outer, state);
    p.setStateInformation (state.getData(), (int)state.getSize());
}

TEST (HostedVst3, ProgramChangesLoadAfterAnyOtherSound)
{
    // A captured sound keeps the current engine; a sound of the first version has no "engine" at all. Either
    // is no factory sound, and the host's program display must say so rather than show one of them.
    const struct
    {
        const char* what;
        bool legacy;
    } sounds[] = {{"a captured sound", false}, {"a sound of the first version", true}};

    for (const auto& sound : sounds)
        for (int program : {0, 48, 95})
        {
            SCOPED_TRACE (juce::String (sound.what) + ", then program " + juce::String (program));
            auto h = load (Format::vst3);
            ASSERT_NE (h.plugin, nullptr);
            auto& p = *h.plugin;
            p.setCurrentProgram (program);
            render (p, 48000.0, 512, 512, {});
            ASSERT_EQ (storedValues (p)["factory"], program);

            auto tree = instrumentState (p);
            ASSERT_NE (tree, nullptr);
            if (sound.legacy)
                tree->deleteAllChildElementsWithTagName ("PARAM");
            else
                tree->getChildByAttribute ("id", "factory")->setAttribute ("value", -1.0);
            auto* seed = tree->getChildByAttribute ("id", "seed");
            if (seed == nullptr)
                seed = tree->createNewChildElement ("PARAM");
            seed->setAttribute ("id", "seed");
            seed->setAttribute ("value", 4321.0);
            restoreInstrumentState (p, *tree);
            auto stored = storedValues (p);
            ASSERT_EQ (stored["factory"], -1.0);
            ASSERT_EQ (stored["engine"], sound.legacy ? 0.0 : 1.0);
            EXPECT_EQ (p.getCurrentProgram(), 96);
            EXPECT_EQ (p.getProgramName (p.getCurrentProgram()), "Your own discovery");

            // The host chooses the program the sound started from: it loads, the sound and the host's display.
            p.setCurrentProgram (program);
            render (p, 48000.0, 512, 512, {});
            stored = storedValues (p);
            const auto c = kav::presetControls (program);
            EXPECT_EQ (stored["factory"], program);
            EXPECT_EQ (stored["engine"], 1.0);
            EXPECT_EQ (stored["seed"], c.seed);
            for (int k = 0; k < 24; ++k)
                EXPECT_NEAR (stored["g" + juce::String (k)], c.genes[(size_t)k], 1e-6) << k;
            EXPECT_EQ (p.getCurrentProgram(), program);
        }
}

TEST (HostedLv2, ProgramChangesLoadAfterAnyOtherSound)
{
    auto h = load (Format::lv2);
    ASSERT_NE (h.plugin, nullptr);
    auto& p = *h.plugin;
    const auto find = [&p] (const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    };
    auto* factory = find ("Factory sound");
    auto* seed = find ("Constellation seed");
    ASSERT_NE (factory, nullptr);
    ASSERT_NE (seed, nullptr);
    const auto& factorySpec = kav::parameterTable()[(size_t)tableIndex ("factory")];
    const auto& seedSpec = kav::parameterTable()[(size_t)tableIndex ("seed")];

    // The framework's LV2 host builds a new instance on every prepareToPlay, so this one is prepared once and
    // then only plays, which also lets a preset the host hands to the audio thread arrive.
    p.prepareToPlay (48000.0, 512);
    const auto play = [&p]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
            p.processBlock (buffer, midi);
    };

    // The host numbers the bundle's presets in an order of its own, so the factory sound is chosen by name.
    const auto hostProgram = [&p] (int program)
    {
        for (int i = 0; i < p.getNumPrograms(); ++i)
            if (p.getProgramName (i) == kav::presets[(size_t)program].name)
                return i;
        ADD_FAILURE() << "no program " << kav::presets[(size_t)program].name;
        return 0;
    };

    for (int program : {0, 48})
    {
        SCOPED_TRACE (program);
        p.setCurrentProgram (hostProgram (program));
        play();
        ASSERT_NEAR (factory->getValue(), normalised (factorySpec, (float)program), 1e-6f);
        factory->setValueNotifyingHost (normalised (factorySpec, -1.0f));
        seed->setValueNotifyingHost (normalised (seedSpec, 4321.0f));
        play();
        ASSERT_NEAR (factory->getValue(), 0.0f, 1e-6f);

        p.setCurrentProgram (hostProgram (program));
        play();
        EXPECT_NEAR (factory->getValue(), normalised (factorySpec, (float)program), 1e-6f);
        EXPECT_NEAR (seed->getValue(), normalised (seedSpec, (float)kav::presetControls (program).seed), 1e-6f);
    }
    p.releaseResources();
}

// The instrument's stored plain value of every parameter inside a hosted LV2 instance's state, by identifier.
std::map<juce::String, double> storedLv2Values (juce::AudioPluginInstance& p)
{
    std::map<juce::String, double> values;
    const auto text = stateOf (p).toString();
    const auto start = text.indexOf (":StateString> \"");
    if (start < 0)
        return values;
    juce::MemoryBlock container;
    container.fromBase64Encoding (text.substring (start + 15).upToFirstOccurrenceOf ("\"", false, false));
    if (const auto state = juce::AudioProcessor::getXmlFromBinary (container.getData(), (int)container.getSize()))
        for (const auto* child : state->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

TEST (HostedLv2, RestoreShowsTheHostEveryStoredValue)
{
    // An LV2 host learns a value only when the instrument announces it. A restored project must show the host
    // every value it holds, also those the new instance happened to hold already, which it never announced.
    for (const int program : {5, 23, 72, 95})
    {
        SCOPED_TRACE (program);
        auto source = load (Format::lv2);
        auto target = load (Format::lv2);
        ASSERT_NE (source.plugin, nullptr);
        ASSERT_NE (target.plugin, nullptr);
        // The framework's LV2 host builds a new instance on every prepareToPlay, so each is prepared once.
        for (auto* p : {source.plugin.get(), target.plugin.get()})
            p->prepareToPlay (48000.0, 512);
        const auto play = [] (juce::AudioPluginInstance& p)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < 4; ++b)
                p.processBlock (buffer, midi);
        };

        for (int i = 0; i < source.plugin->getNumPrograms(); ++i)
            if (source.plugin->getProgramName (i) == kav::presets[(size_t)program].name)
                source.plugin->setCurrentProgram (i);
        play (*source.plugin);
        const auto stored = storedLv2Values (*source.plugin);
        ASSERT_EQ (stored.size(), (size_t)kav::numParameters);
        ASSERT_EQ (stored.at ("factory"), program);

        play (*target.plugin);
        const auto saved = stateOf (*source.plugin);
        target.plugin->setStateInformation (saved.getData(), (int)saved.getSize());
        play (*target.plugin);
        EXPECT_EQ (storedLv2Values (*target.plugin), stored);
        for (const auto& spec : kav::parameterTable())
        {
            const auto* param = byName (*target.plugin, spec.name);
            ASSERT_NE (param, nullptr);
            EXPECT_NEAR (param->getValue(), normalised (spec, (float)stored.at (spec.id)), 1e-6) << spec.id;
        }
        for (auto* p : {source.plugin.get(), target.plugin.get()})
            p->releaseResources();
    }
}

TEST (HostedVst3, RestoreShowsTheHostEveryStoredValue)
{
    // As a validator does it: save, move every automatable parameter through the host to a random normalised
    // value (a switch left at 0.79 reads as on), restore, and read every parameter back through the host.
    for (const juce::int64 seed : {1, 2, 3, 0x781eb1b, 77})
    {
        SCOPED_TRACE (seed);
        auto h = load (Format::vst3);
        ASSERT_NE (h.plugin, nullptr);
        auto& p = *h.plugin;
        juce::Random random (seed);
        p.setCurrentProgram (random.nextInt (96));
        render (p, 48000.0, 512, 512, {});
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        auto stored = storedValues (p);
        ASSERT_EQ (stored.size(), (size_t)kav::numParameters);

        const auto& params = p.getParameters();
        for (int i = 0; i < kav::numParameters; ++i)
            if (params[i]->isAutomatable())
                params[i]->setValueNotifyingHost (random.nextFloat());
        render (p, 48000.0, 512, 512, {});

        p.setStateInformation (saved.getData(), (int)saved.getSize());
        for (int i = 0; i < kav::numParameters; ++i)
        {
            const auto& spec = kav::parameterTable()[(size_t)i];
            EXPECT_EQ (params[i]->getValue(), normalised (spec, (float)stored[spec.id])) << spec.id;
        }
    }
}

TEST (HostedVst3, AutomationReachesTheInstrument)
{
    auto h = load (Format::vst3);
    ASSERT_NE (h.plugin, nullptr);
    const struct
    {
        const char* id;
        float plain;
    } moves[] = {{"matter", 0.8f}, {"seed", 4242.0f},   {"chord", 2.0f}, {"tempo", 180.3f},
                 {"sync", 0.0f},   {"bendRange", 7.0f}, {"gain", 0.25f}};

    for (const auto& m : moves)
        automate (*h.plugin, m.id, m.plain);
    render (*h.plugin, 48000.0, 512, 512, {});

    const auto state = instrumentState (*h.plugin);
    ASSERT_NE (state, nullptr) << "the hosted instrument stored no state";
    EXPECT_EQ (state->getTagName(), "KAVELUNE_V1");
    for (const auto& m : moves)
    {
        const auto* param = state->getChildByAttribute ("id", m.id);
        ASSERT_NE (param, nullptr) << m.id;
        EXPECT_NEAR (param->getDoubleAttribute ("value"), m.plain, 1e-3) << m.id;
    }
}

TEST (HostedVst3, AutomatedOutputLevelReachesTheSound)
{
    // Output level 0 silences the instrument: automating it mid-note must be heard, not only stored.
    const auto run = [] (bool automateToZero)
    {
        auto h = load (Format::vst3);
        if (h.plugin == nullptr)
            return juce::AudioBuffer<float>();
        auto* plugin = h.plugin.get();
        return render (*plugin, 48000.0, 512, 28800, notes ({{0, 28800, 52}}),
                       [&] (int start)
                       {
                           if (automateToZero && start == 12288)
                               automate (*plugin, "gain", 0.0f);
                       });
    };
    const auto held = run (false);
    const auto muted = run (true);
    ASSERT_EQ (muted.getNumSamples(), 28800);
    // Compared with the same note left alone, whose sustain may be quiet but is not silent.
    const float heldTail = peak (held, 24000, 28800);
    EXPECT_GT (heldTail, silent);
    EXPECT_GT (peak (muted, 0, 12288), audible);
    EXPECT_LT (peak (muted, 24000, 28800), heldTail * 0.01f);
}

TEST (HostedVst3, StateMovesBetweenInstances)
{
    auto a = load (Format::vst3);
    auto b = load (Format::vst3);
    ASSERT_NE (a.plugin, nullptr);
    ASSERT_NE (b.plugin, nullptr);
    a.plugin->setCurrentProgram (17);
    render (*a.plugin, 48000.0, 512, 512, {});
    automate (*a.plugin, "x", 0.9f);
    automate (*a.plugin, "pattern", 5.0f);
    automate (*a.plugin, "gain", 0.4f);
    render (*a.plugin, 48000.0, 512, 512, {});

    juce::MemoryBlock saved, fresh, again;
    a.plugin->getStateInformation (saved);
    b.plugin->getStateInformation (fresh);
    ASSERT_NE (saved, fresh) << "a changed sound must store differently from a new instance";

    b.plugin->setStateInformation (saved.getData(), (int)saved.getSize());
    b.plugin->getStateInformation (again);
    EXPECT_EQ (again, saved);

    // After the restore the host's own view of every parameter is the stored sound.
    auto stored = storedValues (*a.plugin);
    ASSERT_EQ (stored.size(), (size_t)kav::numParameters);
    EXPECT_NEAR (stored["x"], 0.9, 1e-6);
    EXPECT_EQ (stored["factory"], 17);
    for (int i = 0; i < kav::numParameters; ++i)
    {
        const auto& spec = kav::parameterTable()[(size_t)i];
        EXPECT_NEAR (b.plugin->getParameters()[i]->getValue(), normalised (spec, (float)stored[spec.id]), 1e-6)
            << spec.id;
    }
    EXPECT_EQ (b.plugin->getCurrentProgram(), 17);
}

TEST (HostedVst3, OutputLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::disabled(), Set::mono(), true},
        {Set::disabled(), Set::stereo(), true},
        {Set::disabled(), Set::create5point1(), false},
        {Set::stereo(), Set::stereo(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        auto h = load (Format::vst3);
        ASSERT_NE (h.plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        if (!c.in.isDisabled())
            layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (h.plugin->setBusesLayout (layout), c.accepted);
        if (!c.accepted)
            continue;

        ASSERT_EQ (h.plugin->getTotalNumOutputChannels(), c.out.size());
        const auto out = render (*h.plugin, 48000.0, 256, 9600, notes ({{100, 4800, 60}}));
        EXPECT_EQ (firstNonFinite (out), -1);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_GT (peak (out, 100, 9600, ch), audible) << "channel " << ch;
    }
}

// Renders blocks on a thread of its own, as a host's audio thread does, until destroyed.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.prepareToPlay (48000.0, 512);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        plugin.releaseResources();
    }

    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; !stop; ++i)
        {
            midi.clear();
            if (i % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (i / 40) % 24, 0.8f), 10);
            if (i % 40 == 30)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i / 40) % 24), 0);
            buffer.clear();
            plugin.processBlock (buffer, midi);
            if (firstNonFinite (buffer) >= 0)
                finite = false;
            ++blocks;
            // Leave the processor some air, as a device's period would.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST (HostedEditor, OpensAndClosesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: this test runs under xvfb-run (Debian package xvfb)";

    auto h = load (Format::vst3);
    ASSERT_NE (h.plugin, nullptr);
    AudioThread audio (*h.plugin);

    // Open and close twice: the second opening catches what the first closing left behind.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // Run the message loop (timers, repaints) until the audio thread has moved on with the editor open.
        const int target = audio.blocks + 50;
        while (audio.blocks < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 860);
    }
    EXPECT_TRUE (audio.finite);
}
} // namespace
