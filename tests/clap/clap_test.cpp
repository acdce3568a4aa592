/*
 * Tests the CLAP build of the instrument through a small test host, often against the VST3 build
 * as hosted by JUCE. Both builds get the same timed MIDI: renderVst3 drives the JUCE instance
 * block by block, asClap turns the events into what the CLAP host sends, and phrase supplies the
 * shared material. Started builds a CLAP host from the one shared module, flushes any starting
 * parameters and activates it at 48 kHz. The tests check the descriptor and ports, parameter
 * metadata, bit-identical renders, transport sync, odd rates and block sizes, malformed events,
 * state save and load, MIDI-learn gestures, and allocations during process.
 */
#include "ClapHost.h"
#include "clap/StateFrame.h"
#include "plugin/Parameters.h"
#include "tests/realtime/audio_thread_watch.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>

namespace
{
using claphost::Event;

// A function-local static, so the module is loaded once and shared by every Host the tests build;
// its error string is empty when loading worked, as the tests check before relying on factory.
const claphost::Module& module()
{
    static const claphost::Module m (KAV_CLAP_FILE);
    return m;
}

// A started instance, or a failed test.
struct Started
{
    // `sound`: parameters (by name) the host sets before it activates the instance.
    explicit Started (std::uint32_t blockSize = 512, const std::vector<std::pair<std::string, double>>& sound = {})
        : host (module())
    {
        // Only non-fatal checks are possible here, so a failure is recorded and construction goes
        // on; that is why every test asserts host.plugin itself before using the instance.
        EXPECT_TRUE (module().error.empty()) << module().error;
        EXPECT_NE (host.plugin, nullptr);
        // Without a plugin there is nothing to flush or activate, so both steps are skipped rather
        // than called on a null instance.
        if (host.plugin != nullptr)
        {
            // All starting values go in one flush at time 0, before activation, so the instance
            // starts with that sound instead of changing to it while it plays.
            std::vector<Event> changes;
            for (const auto& [name, value] : sound)
                changes.push_back (claphost::parameter (0, host.idOf (name), value));
            host.flush (changes);
            // 48 kHz matches the rate that vst3 and renderVst3 use for the reference, so renders
            // of both builds can be compared sample for sample.
            EXPECT_TRUE (host.activate (48000.0, blockSize));
        }
    }
    claphost::Host host;
};

// Scans the bundle and gives an instance only if exactly one plugin type is found; otherwise, or
// if creation fails, the result is null and the error text is dropped.
std::unique_ptr<juce::AudioPluginInstance> vst3 (int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, KAV_VST3_BUNDLE);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, blockSize, error);
}

struct Timed
{
    // Sample offset from the start of the whole render, not from a block.
    int position;
    juce::MidiMessage message;
};

// A host's transport, playing at a tempo from beat 0.
struct Transport : juce::AudioPlayHead
{
    explicit Transport (double t) : tempo (t) {}
    // Reports the tempo, the beat that renderVst3 last set and a playing state; no time signature
    // or loop is given.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (tempo);
        p.setPpqPosition (beats);
        p.setIsPlaying (true);
        return p;
    }
    // beats starts at 0 and is only moved by renderVst3, once per block.
    double tempo, beats = 0.0;
};

// The VST3 build's output for the same MIDI, through the framework's own VST3 hosting; stereo interleaved.
std::vector<float> renderVst3 (juce::AudioPluginInstance& p, int blockSize, int numSamples,
                               const std::vector<Timed>& events, Transport* transport = nullptr)
{
    // The playhead is set before prepareToPlay; a null transport leaves the instance with no
    // playhead.
    p.setPlayHead (transport);
    p.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // The last block can be shorter: 24000 samples in blocks of 512 are 46 full blocks (23552
    // samples) and a final one of 448.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        midi.clear();
        // Each event goes into the block holding its position, shifted to be relative to that
        // block; an event at or past numSamples is never sent.
        for (const auto& e : events)
            if (e.position >= start && e.position < start + n)
                midi.addEvent (e.message, e.position - start);
        // setSize keeps the existing memory where it can, and the buffer is cleared because the
        // instrument has no input and must start each block from silence.
        block.setSize (2, n, false, false, true);
        block.clear();
        if (transport != nullptr)
            transport->beats = start * transport->tempo / (60.0 * 48000.0);
        p.processBlock (block, midi);
        // Frame i lands at out[2i] (left) and out[2i + 1] (right), the interleaved layout compared
        // with the CLAP host's renders.
        for (int i = 0; i < n; ++i)
        {
            out.push_back (block.getSample (0, i));
            out.push_back (block.getSample (1, i));
        }
    }
    // Released so the same instance could be prepared again.
    p.releaseResources();
    return out;
}

// The same events as the CLAP host sends them: notes as CLAP notes or as MIDI bytes, everything else as MIDI.
std::vector<Event> asClap (const std::vector<Timed>& events, bool notesAsMidi)
{
    std::vector<Event> out;
    for (const auto& [position, m] : events)
    {
        // Positions are sample offsets from the render start and become CLAP event times as they
        // are.
        const auto time = (std::uint32_t)position;
        // JUCE channels count from 1 and CLAP ones from 0, hence the minus one; velocity 0 to 127
        // is scaled to 0 to 1, so 102 becomes about 0.803.
        if (!notesAsMidi && m.isNoteOn())
            out.push_back (claphost::noteOn (time, m.getNoteNumber(), m.getVelocity() / 127.0, m.getChannel() - 1));
        else if (!notesAsMidi && m.isNoteOff())
            out.push_back (claphost::noteOff (time, m.getNoteNumber(), m.getChannel() - 1));
        else
            out.push_back (claphost::midi (time, m.getRawData()[0], m.getRawData()[1], m.getRawData()[2]));
    }
    return out;
}

// Notes starting and ending inside blocks, chords, the wheels and the sustain pedal. The controllers sit at block
// starts: the framework's VST3 hosting, which renders the reference, hands them to the plug-in as parameter values
// for the whole block.
std::vector<Timed> phrase()
{
    // The controller positions 2048, 2560, 4096 and 11264 are multiples of 512 and of 128, so they
    // fall at block starts for both block sizes SameBits uses; note events at 300, 701, 5003 and
    // others fall inside blocks.
    return {{300, juce::MidiMessage::noteOn (1, 57, (juce::uint8)102)},
            {701, juce::MidiMessage::noteOn (1, 64, (juce::uint8)90)},
            {701, juce::MidiMessage::noteOn (2, 69, (juce::uint8)60)},
            {2048, juce::MidiMessage::pitchWheel (1, 12000)},
            {2560, juce::MidiMessage::controllerEvent (1, 1, 90)},
            {4096, juce::MidiMessage::controllerEvent (1, 64, 127)},
            {5003, juce::MidiMessage::noteOff (1, 64)},
            {9300, juce::MidiMessage::noteOff (1, 57)},
            {11264, juce::MidiMessage::controllerEvent (1, 64, 0)},
            {12345, juce::MidiMessage::noteOn (1, 45, (juce::uint8)127)},
            {17000, juce::MidiMessage::noteOff (2, 69)},
            {20000, juce::MidiMessage::noteOff (1, 45)}};
}

// Largest absolute sample between interleaved indices from and to, with to clamped to the vector's
// size; an empty range gives 0.
float peak (const std::vector<float>& s, std::size_t from, std::size_t to)
{
    float m = 0.0f;
    for (auto i = from; i < std::min (to, s.size()); ++i)
        m = std::max (m, std::abs (s[i]));
    return m;
}

// Checks what the factory describes, what it refuses, and which extensions an activated instance
// offers.
TEST (Clap, HostSeesAnInstrument)
{
    ASSERT_TRUE (module().error.empty()) << module().error;
    const auto* d = module().factory->get_plugin_descriptor (module().factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "audio.kavelune.kavelune");
    EXPECT_STREQ (d->name, "KAVELUNE");
    EXPECT_STREQ (d->vendor, "Kavelune Audio");
    EXPECT_STREQ (d->version, "0.3.0");
    std::vector<std::string> features;
    // features is a null-terminated list, walked until the null entry.
    for (auto** f = d->features; *f != nullptr; ++f)
        features.push_back (*f);
    EXPECT_EQ (features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
    // create_plugin with a null host must give no instance.
    EXPECT_EQ (module().factory->create_plugin (module().factory, nullptr, d->id), nullptr);

    Started s;
    auto& h = s.host;
    ASSERT_NE (h.plugin, nullptr);
    const auto* audio = h.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audio, nullptr);
    // No input audio ports and a single output port, which must be stereo.
    EXPECT_EQ (audio->count (h.plugin, true), 0u);
    ASSERT_EQ (audio->count (h.plugin, false), 1u);
    clap_audio_port_info_t port{};
    ASSERT_TRUE (audio->get (h.plugin, 0, false, &port));
    EXPECT_EQ (port.channel_count, 2u);
    EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);

    const auto* notes = h.extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->count (h.plugin, true), 1u);
    EXPECT_EQ (notes->count (h.plugin, false), 0u);
    clap_note_port_info_t notePort{};
    ASSERT_TRUE (notes->get (h.plugin, 0, true, &notePort));
    // The note port accepts both the CLAP and the MIDI dialect, the two ways SameBits sends notes.
    EXPECT_EQ (notePort.supported_dialects, (std::uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));

    const auto* latency = h.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (h.plugin), 0u);
    // The voice-info extension is not offered, so the lookup must come back null.
    EXPECT_EQ (h.extension<void> ("clap.voice-info"), nullptr);
}

// Compares each CLAP parameter with the VST3 parameter at the same index: id as decimal text,
// name, normalised default, automatable and stepped flags, current value, displayed text and text
// round trips.
TEST (Clap, ParametersAreTheVst3Builds)
{
    Started s;
    auto& h = s.host;
    ASSERT_NE (h.plugin, nullptr);
    const auto v = vst3 (512);
    ASSERT_NE (v, nullptr);
    const auto* params = h.params();
    // The VST3 list may hold more than 52 parameters; only the first 52, by index, are compared.
    ASSERT_EQ (params->count (h.plugin), 52u);
    const auto& hosted = v->getParameters();
    ASSERT_GE (hosted.size(), 52);
    for (std::uint32_t i = 0; i < params->count (h.plugin); ++i)
    {
        clap_param_info_t info{};
        ASSERT_TRUE (params->get_info (h.plugin, i, &info));
        const auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted[(int)i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (info.name);
        EXPECT_EQ (juce::String ((juce::uint32)info.id), p->getParameterID());
        EXPECT_EQ (juce::String (info.name), p->getName (128));
        // Spans normalise CLAP plain values to the 0 to 1 values VST3 uses; for instance min 0,
        // max 24 and default 6 give 0.25.
        const double span = info.max_value - info.min_value;
        ASSERT_GT (span, 0.0);
        EXPECT_NEAR ((info.default_value - info.min_value) / span, p->getDefaultValue(), 1.0e-6);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, p->isAutomatable());
        // Stepped are the VST3 build's switches and choices, and the numbers it shows whole across their range
        // (which the framework's VST3 client offers as continuous).
        bool whole = true;
        // A parameter counts as whole if its text at all five sample points has only digits and
        // minus signs; one decimal point anywhere makes it not whole.
        for (const float x : {0.0f, 0.3f, 0.5f, 0.77f, 1.0f})
            whole = whole && p->getText (x, 128).containsOnly ("-0123456789");
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, p->isDiscrete() || whole);
        double now = -1.0;
        ASSERT_TRUE (params->get_value (h.plugin, info.id, &now));
        EXPECT_NEAR ((now - info.min_value) / span, p->getValue(), 1.0e-6);
        // At four points the CLAP text must equal the VST3 text for the same normalised value.
        for (const double x : {0.0, 0.3, 0.5, 1.0})
        {
            char text[CLAP_NAME_SIZE]{};
            ASSERT_TRUE (params->value_to_text (h.plugin, info.id, info.min_value + x * span, text, sizeof (text)));
            EXPECT_EQ (juce::String (text), p->getText ((float)x, 128)) << x;
            // What the window shows reads back as the value it stands for.
            double back = -1.0;
            ASSERT_TRUE (params->text_to_value (h.plugin, info.id, text, &back)) << text;
            char again[CLAP_NAME_SIZE]{};
            // The result of this second conversion is not checked; only the text it gives is
            // compared.
            params->value_to_text (h.plugin, info.id, back, again, sizeof (again));
            EXPECT_STREQ (again, text);
        }
        double ignored = 0.0;
        // Text that is not a number is refused for every parameter.
        EXPECT_FALSE (params->text_to_value (h.plugin, info.id, "no number", &ignored));
    }
}

struct RenderCase
{
    // Block size used for both builds in the case.
    std::uint32_t blockSize;
    // True sends notes as raw MIDI bytes, false as CLAP note events.
    bool notesAsMidi;
};

// Lets gtest print a case by name in its test listings and failure messages.
std::ostream& operator<< (std::ostream& out, const RenderCase& c)
{
    return out << "blocks of " << c.blockSize << (c.notesAsMidi ? ", notes as MIDI" : ", CLAP notes");
}

class SameBits : public ::testing::TestWithParam<RenderCase>
{
};

// Renders 24000 samples of the phrase through both builds and demands exact float equality,
// reporting the first frame that differs.
TEST_P (SameBits, AsTheVst3Build)
{
    const auto [blockSize, notesAsMidi] = GetParam();
    const auto v = vst3 ((int)blockSize);
    ASSERT_NE (v, nullptr);
    const auto expected = renderVst3 (*v, (int)blockSize, 24000, phrase());
    // The reference must not be silent, or two silent renders would pass the comparison trivially.
    ASSERT_GT (peak (expected, 0, expected.size()), 1.0e-2f);

    Started s (blockSize);
    ASSERT_NE (s.host.plugin, nullptr);
    const auto got = s.host.render (blockSize, 24000, asClap (phrase(), notesAsMidi));
    ASSERT_EQ (got.size(), expected.size());
    std::size_t firstDifference = got.size();
    // The loop stops at the first difference; its index divided by 2 is the frame, because samples
    // are interleaved.
    for (std::size_t i = 0; i < got.size() && firstDifference == got.size(); ++i)
        if (got[i] != expected[i])
            firstDifference = i;
    EXPECT_EQ (firstDifference, got.size()) << "first difference at sample " << firstDifference / 2;
}

// Two block sizes with CLAP notes, and the smaller size again with notes as MIDI bytes.
INSTANTIATE_TEST_SUITE_P (Clap, SameBits,
                          ::testing::Values (RenderCase{512, false}, RenderCase{128, false}, RenderCase{128, true}));

TEST (Clap, HeldPatternFollowsTheTransportAsTheVst3Build)
{
    // A held-note pattern locked to a playing host at 120 BPM. Blocks of 375 samples move 1/64 beat, which the
    // CLAP transport's fixed-point beats carry exactly.
    constexpr int blockSize = 375;
    const auto v = vst3 (blockSize);
    ASSERT_NE (v, nullptr);
    // The CLAP instances below set "Held-note pattern" to the plain value 5; the exact render
    // comparison at the end requires this normalised 5/24 to pick the same pattern in the VST3
    // build.
    v->getParameters()[kav::parameterIndex ("pattern")]->setValueNotifyingHost (5.0f / 24.0f);
    // The notes alone: the framework's VST3 hosting would move the controllers to the start of their block.
    std::vector<Timed> notes;
    // Only note-ons and note-offs are kept.
    for (const auto& e : phrase())
        if (e.message.isNoteOnOrOff())
            notes.push_back (e);
    Transport head (120.0);
    const auto expected = renderVst3 (*v, blockSize, 36000, notes, &head);

    // Without a tempo given to the host the output must differ, which shows the comparison below
    // depends on the transport and does not match by chance.
    Started unsynced (blockSize, {{"Held-note pattern", 5}});
    const auto free = unsynced.host.render (blockSize, 36000, asClap (notes, false));
    EXPECT_FALSE (free == expected) << "the transport makes a difference";

    Started s (blockSize, {{"Held-note pattern", 5}});
    ASSERT_NE (s.host.plugin, nullptr);
    // The same 120 BPM as head, set on the CLAP host before it renders.
    s.host.transportTempo = 120.0;
    // The whole vectors must be equal, sample for sample.
    EXPECT_TRUE (s.host.render (blockSize, 36000, asClap (notes, false)) == expected);
}

TEST (Clap, PlaysAtAnyRateAndBlockSize)
{
    // Rates outside what the engine runs at are taken (and clamped inside); blocks of one sample, of none and
    // large ones; a note sounds and nothing is ever not finite.
    for (const auto& [rate, block] : std::vector<std::pair<double, std::uint32_t>>{
             {8000.0, 1}, {22050.0, 33}, {44100.0, 4096}, {96000.0, 64}, {192000.0, 512}, {384000.0, 100}})
    {
        SCOPED_TRACE (rate);
        // A fresh host for each rate and block pair, activated without the Started helper.
        claphost::Host h (module());
        ASSERT_NE (h.plugin, nullptr);
        ASSERT_TRUE (h.activate (rate, block));
        std::vector<float> left (block), right (block);
        // A zero-frame call that still carries a note-on must be accepted and report continue.
        h.process (left.data(), right.data(), 0, {claphost::noteOn (0, 64, 0.9)});
        EXPECT_EQ (h.lastStatus, CLAP_PROCESS_CONTINUE);
        // 8192 samples are rendered even when block is 1 or 4096, so every pair produces the same
        // amount of output.
        const auto out = h.render (block, 8192, {claphost::noteOn (0, 60, 0.9)});
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_GT (peak (out, 0, out.size()), 1.0e-2f);
    }
    // A NaN sample rate must make activation fail.
    EXPECT_FALSE (claphost::Host (module()).activate (std::nan (""), 512));
    // Never activated, so processing must report an error.
    claphost::Host idle (module());
    std::vector<float> left (64), right (64);
    idle.process (left.data(), right.data(), 64, {claphost::noteOn (0, 60, 0.9)});
    EXPECT_EQ (idle.lastStatus, CLAP_PROCESS_ERROR) << "processing before activation";
}

// Events that the host should never send are refused where they enter and change nothing.
TEST (Clap, MalformedEventsChangeNothing)
{
    // clean renders the phrase alone, fed the phrase plus every malformed event; both 12000-sample
    // outputs must be identical.
    const auto notes = asClap (phrase(), false);
    Started clean, fed;
    ASSERT_NE (clean.host.plugin, nullptr);
    const auto alien = fed.host.idOf ("Alien");
    auto junk = notes;
    auto foreign = claphost::noteOn (900, 60, 0.9);
    // Space 7 is not the core event space, so this otherwise valid note-on must be ignored.
    foreign.header.space_id = 7;
    // Keys 128, -1 and 200, channel 16, a NaN velocity, MIDI data bytes at or above 0x80, 0x40
    // where a status byte belongs, a clock byte and a SysEx start, NaN and infinite parameter
    // values, and an unknown id 12345.
    for (const auto& e :
         {claphost::noteOn (100, 128, 0.9), claphost::noteOn (100, 60, 0.9, 16), claphost::noteOn (100, -1, 0.9),
          claphost::noteOn (100, 60, std::nan ("")), claphost::noteOff (100, 200), claphost::midi (200, 0x90, 200, 100),
          claphost::midi (200, 0x90, 61, 0x80), claphost::midi (200, 0x40, 62, 100), claphost::midi (200, 0xF8, 0, 0),
          claphost::midi (200, 0xF0, 0x7F, 0x7F), claphost::parameter (300, alien, std::nan ("")),
          claphost::parameter (300, alien, HUGE_VAL), claphost::parameter (300, 12345, 0.5), foreign})
        junk.push_back (e);
    // stable_sort keeps phrase events ahead of junk at the same time and puts everything in time
    // order, as CLAP input events must be.
    std::stable_sort (junk.begin(), junk.end(),
                      [] (const Event& a, const Event& b) { return a.header.time < b.header.time; });
    EXPECT_TRUE (fed.host.render (512, 12000, junk) == clean.host.render (512, 12000, notes));
}

// A note-off or choke for every key (-1) releases what sounds, as note-offs for each held note do.
TEST (Clap, WildcardReleasesEveryNote)
{
    // Three keys on channels 0, 3 and 15, all starting at time 10.
    const std::vector<Event> chord{claphost::noteOn (10, 48, 0.8), claphost::noteOn (10, 55, 0.8, 3),
                                   claphost::noteOn (10, 60, 0.8, 15)};
    auto explicitOffs = chord, allKeys = chord, chokeAll = chord;
    for (const auto& e : chord)
        explicitOffs.push_back (claphost::noteOff (3000, e.note.key, e.note.channel));
    // Key -1 and channel -1 address every key on every channel.
    allKeys.push_back (claphost::noteOff (3000, -1, -1));
    auto choke = claphost::noteOff (3000, -1, -1);
    // A choke has the same fields as a note-off, so only the event type is changed.
    choke.header.type = CLAP_EVENT_NOTE_CHOKE;
    chokeAll.push_back (choke);
    Started a, b, c;
    ASSERT_NE (a.host.plugin, nullptr);
    const auto expected = a.host.render (512, 24000, explicitOffs);
    // The explicit note-offs must release: past frame 20000 the peak is under a tenth of the peak
    // in the first 3000 frames (indices doubled because samples are interleaved).
    EXPECT_LT (peak (expected, 2 * 20000, expected.size()), peak (expected, 0, 2 * 3000) * 0.1f);
    EXPECT_TRUE (b.host.render (512, 24000, allKeys) == expected);
    EXPECT_TRUE (c.host.render (512, 24000, chokeAll) == expected);
}

TEST (Clap, ResetSilencesAtOnce)
{
    Started s;
    auto& h = s.host;
    ASSERT_NE (h.plugin, nullptr);
    const auto playing = h.render (512, 4096, {claphost::noteOn (0, 50, 0.9), claphost::noteOn (0, 57, 0.9)});
    // Both notes still sound in the last 512 frames, from 3584 on.
    ASSERT_GT (peak (playing, 2 * 3584, playing.size()), 1.0e-2f);
    h.plugin->reset (h.plugin);
    const auto after = h.render (512, 4096, {});
    // After reset every sample past frame 480 must be below 1e-5; the first 480 frames are left
    // out of the check.
    EXPECT_LT (peak (after, 2 * 480, after.size()), 1.0e-5f);
}

TEST (Clap, ParameterEventSoundsFromItsSample)
{
    // A held note, then "Output" moved at sample k: up to k the output is that of no change, from k on it differs.
    for (const std::uint32_t k : {0u, 137u, 300u, 511u})
    {
        SCOPED_TRACE (k);
        // Blocks are 256 samples, so the change times 300 and 511 lie past the first block of the
        // 1024-sample render.
        Started plain (256), changed (256);
        ASSERT_NE (plain.host.plugin, nullptr);
        const auto gain = changed.host.idOf ("Output");
        ASSERT_NE (gain, CLAP_INVALID_ID);
        // Sounding well before the change, so the change is heard at once.
        const std::vector<Event> note{claphost::noteOn (0, 60, 0.8)};
        // Both instances get the same note and 1024 samples of warm-up, so they are in the same
        // state when the change comes.
        plain.host.render (256, 1024, note);
        changed.host.render (256, 1024, note);
        const auto a = plain.host.render (256, 1024, {});
        const auto b = changed.host.render (256, 1024, {claphost::parameter (k, gain, 0.1)});
        std::size_t first = a.size();
        for (std::size_t i = 0; i < a.size() && first == a.size(); ++i)
            if (a[i] != b[i])
                first = i;
        // The first differing interleaved index, halved, is the frame where the outputs part,
        // which must be exactly k.
        EXPECT_EQ (first / 2, k);
        // The new value also reads back from the host.
        EXPECT_NEAR (changed.host.value (gain), 0.1, 1.0e-6);
    }
}

// step is how many bytes the sink takes per write, so 1 makes the plugin write its state byte by
// byte.
std::vector<std::uint8_t> saved (claphost::Host& h, std::uint64_t step)
{
    claphost::Sink sink;
    sink.step = step;
    EXPECT_TRUE (h.state()->save (h.plugin, &sink.clap));
    return sink.bytes;
}

// failing makes the source report a read failure instead of handing out bytes.
bool load (claphost::Host& h, std::vector<std::uint8_t> bytes, std::uint64_t step, bool failing = false)
{
    claphost::Source source;
    source.bytes = std::move (bytes);
    source.step = step;
    source.failing = failing;
    return h.state()->load (h.plugin, &source.clap);
}

// Every parameter's current value by id, so whole sounds can be compared with one equality.
std::map<clap_id, double> allValues (claphost::Host& h)
{
    std::map<clap_id, double> values;
    for (std::uint32_t i = 0; i < h.params()->count (h.plugin); ++i)
    {
        clap_param_info_t info{};
        h.params()->get_info (h.plugin, i, &info);
        values[info.id] = h.value (info.id);
    }
    return values;
}

// A sound of its own, set by the host while it does not process.
void ownSound (claphost::Host& h)
{
    // Values away from the defaults, so a fresh instance differs from this sound, as the state
    // test checks.
    h.flush ({claphost::parameter (0, h.idOf ("Galaxy X"), 0.83), claphost::parameter (0, h.idOf ("Alien"), 0.77),
              claphost::parameter (0, h.idOf ("Held-note pattern"), 5),
              claphost::parameter (0, h.idOf ("Core gene 3"), 0.123),
              claphost::parameter (0, h.idOf ("Constellation seed"), 4242)});
}

TEST (Clap, StateThroughOneByteStreamsRestoresTheSound)
{
    const auto notes = asClap (phrase(), false);
    Started first;
    ASSERT_NE (first.host.plugin, nullptr);
    ownSound (first.host);
    const auto bytes = saved (first.host, 1);
    // Saving in one large piece gives the same bytes as saving byte by byte.
    EXPECT_EQ (saved (first.host, 1 << 20), bytes);
    // Restored in one piece, so that both instances start the notes from the restored sound without a glide.
    ASSERT_TRUE (load (first.host, bytes, 1 << 20));
    const auto expected = first.host.render (512, 12000, notes);

    Started second;
    ASSERT_NE (second.host.plugin, nullptr);
    EXPECT_NE (allValues (second.host), allValues (first.host));
    ASSERT_TRUE (load (second.host, bytes, 1));
    EXPECT_EQ (allValues (second.host), allValues (first.host));
    // After a load the plugin must have asked the host to rescan at least once.
    EXPECT_GE (second.host.rescans, 1);
    EXPECT_TRUE (second.host.render (512, 12000, notes) == expected);

    // Inside the frame is the processor's own state, as the other formats keep it.
    const auto blob = juce::AudioProcessor::getXmlFromBinary (bytes.data() + kavclap::frame::headerBytes,
                                                              (int)(bytes.size() - kavclap::frame::headerBytes));
    ASSERT_NE (blob, nullptr);
    EXPECT_EQ (blob->getTagName(), "KAVELUNE_V1");
}

TEST (Clap, DamagedOrNewerStateIsRefusedAndTheSoundStays)
{
    Started other;
    ASSERT_NE (other.host.plugin, nullptr);
    ownSound (other.host);
    const auto good = saved (other.host, 4096);

    using Damage = std::function<std::vector<std::uint8_t> (std::vector<std::uint8_t>)>;
    // Each damage takes a copy of the good state and returns it altered as its label names; the
    // comma expressions change a byte and then return the vector.
    const std::vector<std::pair<const char*, Damage>> damages{
        {"cut in the blob", [] (auto b) { return decltype (b) (b.begin(), b.end() - 40); }},
        {"cut in the header", [] (auto b) { return decltype (b) (b.begin(), b.begin() + 10); }},
        {"empty", [] (auto) { return std::vector<std::uint8_t>{}; }},
        {"one byte changed", [] (auto b) { return b[b.size() / 2] ^= 0x20, b; }},
        {"a newer frame", [] (auto b) { return b[4] = 2, b; }},
        {"another format", [] (auto b) { return b[0] = 'X', b; }},
        {"a longer length", [] (auto b) { return b[10] = 0x7f, b; }},
        {"more than 1 MB",
         [] (auto b)
         {
             // Grows the stream past the largest allowed blob and rewrites header bytes 8 to 11,
             // next to the byte that "a longer length" changes.
             b.resize (kavclap::frame::headerBytes + kavclap::frame::maxBlobBytes + 1);
             b[8] = 1, b[9] = 0, b[10] = 0x10, b[11] = 0;
             return b;
         }},
    };
    Started s;
    ASSERT_NE (s.host.plugin, nullptr);
    const auto before = allValues (s.host);
    for (const auto& [name, damage] : damages)
    {
        SCOPED_TRACE (name);
        // Every damaged stream is loaded in 3-byte steps, refused, and must leave all parameter
        // values as they were.
        EXPECT_FALSE (load (s.host, damage (good), 3));
        EXPECT_EQ (allValues (s.host), before);
    }
    EXPECT_FALSE (load (s.host, good, 3, true)) << "a stream that fails";
    EXPECT_EQ (allValues (s.host), before);
    Started untouched;
    const auto notes = asClap (phrase(), false);
    // After all the refusals the instance must still render exactly like one that never saw them.
    EXPECT_TRUE (s.host.render (512, 12000, notes) == untouched.host.render (512, 12000, notes));
    // The undamaged state still loads, so the refusals came from the damage and not from the
    // instance.
    EXPECT_TRUE (load (s.host, good, 3)) << "the same stream undamaged";
}

TEST (Clap, LearnedControllerReachesTheHostInGestures)
{
    // A controller bound to "Alien" (kept in the state, as a project keeps it): moving it changes the parameter on
    // the audio thread, and the framework's message loop, run from the host's timer, hands the value on as
    // automation in a gesture that ends once the controller rests.
    Started s;
    auto& h = s.host;
    ASSERT_NE (h.plugin, nullptr);
    // The plugin must have registered at least one timer with the host, since the handover runs
    // from it.
    ASSERT_FALSE (h.timers.empty());
    auto bytes = saved (h, 4096);
    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.data() + kavclap::frame::headerBytes,
                                                       (int)(bytes.size() - kavclap::frame::headerBytes));
    ASSERT_NE (xml, nullptr);
    // Adds a binding of controller 74 to "alien" under PLAYING/MIDI_LEARN in the saved XML, then
    // wraps it in a frame and loads it back.
    auto* learn = xml->getChildByName ("PLAYING")->getChildByName ("MIDI_LEARN");
    ASSERT_NE (learn, nullptr);
    auto* binding = learn->createNewChildElement ("CONTROLLER");
    binding->setAttribute ("number", 74);
    binding->setAttribute ("parameter", "alien");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    ASSERT_TRUE (load (h, kavclap::frame::wrap (blob.getData(), blob.getSize()), 4096));

    const auto alien = h.idOf ("Alien");
    h.received.clear();
    // Two timer ticks, then controller 74 at 127 at frame 100 of a single 512-sample block.
    h.runTimers (2);
    h.render (512, 512, {claphost::midi (100, 0xB0, 74, 127)});
    std::vector<std::uint16_t> kinds;
    // Up to 300 rounds of one timer tick and one empty block, collecting the events about Alien
    // the plugin sends out, until a gesture end arrives; value events carry their id in value,
    // gesture events in gesture.
    for (int tick = 0; tick < 300 && (kinds.empty() || kinds.back() != CLAP_EVENT_PARAM_GESTURE_END); ++tick)
    {
        h.runTimers (1);
        h.render (512, 512, {});
        for (const auto& e : h.received)
            if (e.header.type == CLAP_EVENT_PARAM_VALUE ? e.value.param_id == alien : e.gesture.param_id == alien)
                kinds.push_back (e.header.type);
        h.received.clear();
    }
    // Controller value 127 must drive Alien to its maximum of 1.
    EXPECT_NEAR (h.value (alien), 1.0, 1.0e-6);
    ASSERT_GE (kinds.size(), 3u);
    EXPECT_EQ (kinds.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (kinds[1], CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (kinds.back(), CLAP_EVENT_PARAM_GESTURE_END);

    // Once the host has stopped processing, the instrument asks for a flush and hands the rest over there.
    h.render (512, 512, {claphost::midi (0, 0xB0, 74, 0)});
    h.plugin->stop_processing (h.plugin);
    kinds.clear();
    std::vector<double> values;
    for (int tick = 0; tick < 300 && (kinds.empty() || kinds.back() != CLAP_EVENT_PARAM_GESTURE_END); ++tick)
    {
        h.runTimers (1);
        // Ticks without a flush request are skipped; the counter is reset before each flush so
        // every request is answered once.
        if (h.flushRequests == 0)
            continue;
        h.flushRequests = 0;
        for (const auto& e : h.flush ({}))
            if (e.header.type == CLAP_EVENT_PARAM_VALUE ? e.value.param_id == alien : e.gesture.param_id == alien)
            {
                kinds.push_back (e.header.type);
                if (e.header.type == CLAP_EVENT_PARAM_VALUE)
                    values.push_back (e.value.value);
            }
    }
    ASSERT_GE (kinds.size(), 3u);
    EXPECT_EQ (kinds.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (kinds.back(), CLAP_EVENT_PARAM_GESTURE_END);
    ASSERT_FALSE (values.empty());
    // The last value handed over is the controller's 0.
    EXPECT_NEAR (values.back(), 0.0, 1.0e-6);
}

TEST (Clap, ProcessNeverAllocatesNorWaits)
{
    Started s (512);
    auto& h = s.host;
    ASSERT_NE (h.plugin, nullptr);
    // The watch sees into the module: saving a state allocates there.
    watch::arm();
    saved (h, 4096);
    EXPECT_GT (watch::disarm().allocations, 0u);

    const auto alien = h.idOf ("Alien");
    std::vector<float> left (512), right (512);
    const auto notes = asClap (phrase(), false);
    // Forty blocks replay the phrase in 24-block cycles: an event whose time falls in block block
    // % 24 is sent with its time within that block, so 701 goes into block 1 at 189.
    for (int block = 0; block < 40; ++block)
    {
        std::vector<Event> events;
        for (auto e : notes)
            if (e.header.time / 512 == (std::uint32_t)block % 24)
                events.push_back ((e.header.time %= 512, e));
        // Every block ends with a note-off for every key at 500.
        events.push_back (claphost::noteOff (500, -1, -1));
        const bool withParameter = block % 3 == 0;
        if (withParameter)
        {
            // With a note at the same sample, which then moves to the part after the split.
            const auto at = (std::uint32_t) (block * 37) % 512;
            events.push_back (claphost::noteOn (at, 70, 0.5));
            events.push_back (claphost::parameter (at, alien, (block % 10) / 10.0));
        }
        // The added events are put back in time order, as CLAP input requires.
        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b) { return a.header.time < b.header.time; });
        watch::Breaches seen;
        // The host calls this with true just before the plugin's process and false just after, so
        // only the plugin's work is watched.
        h.aroundProcess = [&seen] (bool starts) { starts ? watch::arm() : (void)(seen = watch::disarm()); };
        h.process (left.data(), right.data(), 512, events);
        EXPECT_EQ (seen.allocations, 0u) << "block " << block;
        // A parameter change passes the framework's listener locks, as in the VST3 build; nothing else waits.
        if (watch::seesWaits && !withParameter)
        {
            EXPECT_EQ (seen.waits, 0u) << "block " << block;
        }
    }
}
} // namespace
