#include "plugin/Plugin.h"
#include "tests/common/MidiEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void set (std::optional<double> bpm, std::optional<double> ppq, bool playing)
    {
        PositionInfo p;
        if (bpm)
            p.setBpm (*bpm);
        if (ppq)
            p.setPpqPosition (*ppq);
        p.setIsPlaying (playing);
        info = p;
    }
};

struct Block : ::testing::Test
{
    KaveluneProcessor p;
    double rate = 48000.0;

    void prepare (int channels = 2, double sampleRate = 48000.0)
    {
        rate = sampleRate;
        p.setPlayConfigDetails (0, channels, rate, 512);
        p.prepareToPlay (rate, 512);
    }

    juce::AudioBuffer<float> run (int samples, juce::MidiBuffer midi = {}, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
        return buffer;
    }

    static juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
    {
        return test::midiEvents (list);
    }
};

TEST_F (Block, NoteStartsAtItsSample)
{
    prepare();
    for (int k : {0, 100, 511})
    {
        p.engine.panic();
        p.engine.effects.clear();
        const auto out = run (512, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), k}}));
        for (int i = 0; i < k; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << "before the note, sample " << i;
        // The envelope starts from zero, so the first sounding sample may be tiny but not silent for long.
        float after = 0.0f;
        for (int i = k; i < 512; ++i)
            after = std::max (after, std::abs (out.getSample (0, i)));
        if (k < 511)
        {
            EXPECT_GT (after, 0.0f) << k;
        }
        EXPECT_EQ (p.engine.voices[0].note, 60);
    }
}

TEST_F (Block, MonoBusGetsTheAverage)
{
    prepare (2);
    const auto midi =
        events ({{juce::MidiMessage::noteOn (1, 48, 0.9f), 0}, {juce::MidiMessage::noteOn (1, 67, 0.9f), 0}});
    const auto stereo = run (2048, midi);

    KaveluneProcessor mono;
    mono.setPlayConfigDetails (0, 1, 48000.0, 512);
    mono.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> out (1, 2048);
    auto m = midi;
    mono.processBlock (out, m);

    double difference = 0.0;
    for (int i = 0; i < 2048; ++i)
        difference =
            std::max (difference, (double)std::abs (out.getSample (0, i) -
                                                    (stereo.getSample (0, i) + stereo.getSample (1, i)) * 0.5f));
    EXPECT_EQ (difference, 0.0);
    EXPECT_GT (stereo.getMagnitude (0, 2048), 0.0f);
}

TEST_F (Block, NoteOffIsAppliedBeforeTheSampleItSharesWithANoteOn)
{
    prepare();
    // Released before its first sample, the voice starts at level 0 and ends on that sample.
    auto out =
        run (512, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), 10}, {juce::MidiMessage::noteOff (1, 60), 10}}));
    EXPECT_EQ (p.engine.serial, 1u);
    EXPECT_EQ (p.engine.voices[0].note, -1);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    // One sample later, the attack has begun and the note sounds through its release.
    out =
        run (4096, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), 10}, {juce::MidiMessage::noteOff (1, 60), 11}}));
    EXPECT_FALSE (p.engine.voices[0].held);
    EXPECT_GT (out.getMagnitude (0, 12, 4000), 0.0f);
}

TEST_F (Block, AllNotesOffSilencesAtOnce)
{
    prepare();
    run (4096, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), 0}, {juce::MidiMessage::noteOn (2, 64, 1.0f), 0}}));
    p.auditionHeld = true;
    run (64);
    EXPECT_GT (p.activeVoices.load(), 0);
    const auto out = run (512, events ({{juce::MidiMessage::allNotesOff (5), 200}}));
    EXPECT_FALSE (p.auditionHeld.load());
    EXPECT_EQ (p.activeVoices.load(), 0);
    for (int i = 200; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

// The on-screen keyboard plays through the next block; the host's notes light its keys but never come back as
// notes played on screen.
TEST_F (Block, ScreenKeysPlayAndShowTheHostsNotes)
{
    prepare();
    p.keyboardState.noteOn (1, 64, 0.5f);
    run (64);
    EXPECT_EQ (p.engine.voices[0].note, 64);
    EXPECT_FLOAT_EQ (p.engine.voices[0].velocity, 64.0f / 127.0f);
    p.keyboardState.noteOff (1, 64, 0.0f);
    run (64);
    EXPECT_FALSE (p.engine.voices[0].held);

    run (64, events ({{juce::MidiMessage::noteOn (3, 50, 1.0f), 5}}));
    p.screenKeys.showHostNotes();
    EXPECT_TRUE (p.keyboardState.isNoteOn (3, 50));
    run (64);
    EXPECT_EQ (p.engine.serial, 2u) << "the lit key played no second note";
    run (64, events ({{juce::MidiMessage::noteOff (3, 50), 5}}));
    p.screenKeys.showHostNotes();
    EXPECT_FALSE (p.keyboardState.isNoteOn (3, 50));
    run (64);
    EXPECT_EQ (p.engine.serial, 2u);
    EXPECT_FALSE (p.engine.voices[1].held);

    // A panic forgets what the host held and what was played on screen but not yet heard.
    run (64, events ({{juce::MidiMessage::noteOn (2, 70, 1.0f), 0}}));
    p.keyboardState.noteOn (1, 72, 0.5f);
    p.panicRequested = true;
    run (64);
    p.screenKeys.showHostNotes();
    EXPECT_FALSE (p.keyboardState.isNoteOn (2, 70));
    EXPECT_EQ (p.activeVoices.load(), 0);
}

TEST_F (Block, PanicAndResetRequests)
{
    prepare();
    run (512, events ({{juce::MidiMessage::noteOn (3, 60, 1.0f), 0},
                       {juce::MidiMessage::pitchWheel (3, 16383), 1},
                       {juce::MidiMessage::controllerEvent (2, 1, 127), 2}}));
    EXPECT_NEAR (p.pitchWheel.load(), 0.999878f, 1e-6f);
    EXPECT_FLOAT_EQ (p.modWheel.load(), 1.0f);

    p.panicRequested = true;
    p.resetRequested = true;
    run (64);
    EXPECT_FALSE (p.panicRequested.load());
    EXPECT_FALSE (p.resetRequested.load());
    EXPECT_EQ (p.activeVoices.load(), 0);
    EXPECT_EQ (p.pitchWheel.load(), 0.0f);
    EXPECT_EQ (p.modWheel.load(), 0.0f);
    EXPECT_EQ (p.channelPitch[2], 0.0f);
}

TEST_F (Block, AuditionStartsAndReleases)
{
    prepare();
    p.auditionHeld = true;
    run (256);
    EXPECT_TRUE (p.engine.preview.held);
    EXPECT_EQ (p.engine.preview.note, 60);
    EXPECT_EQ (p.engine.preview.channel, 17);
    EXPECT_EQ (p.activeVoices.load(), 0) << "the audition voice is not counted";
    p.auditionHeld = false;
    run (256);
    EXPECT_FALSE (p.engine.preview.held);

    // On the legacy engine the request does nothing.
    p.engine.panic();
    p.setPhysical ("engine", 0.0f, false);
    run (64);
    p.auditionHeld = true;
    run (64);
    EXPECT_EQ (p.engine.preview.note, -1);
}

TEST_F (Block, EventsAtOrPastTheEndAreHandledAtTheLastSample)
{
    prepare();
    // A note-off at the block's length used to be dropped, and the note rang for good.
    run (256, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), 0}}));
    run (256, events ({{juce::MidiMessage::noteOff (1, 60), 256}}));
    EXPECT_FALSE (p.engine.voices[0].held);
    for (int b = 0; b < 400 && p.activeVoices.load() > 0; ++b)
        run (256);
    EXPECT_EQ (p.activeVoices.load(), 0) << "the note rings out";

    // Notes at and past the end start at the last sample, in the buffer's order, before it is rendered.
    p.engine.panic();
    run (64, events ({{juce::MidiMessage::noteOn (1, 61, 1.0f), 63},
                      {juce::MidiMessage::noteOn (1, 62, 1.0f), 64},
                      {juce::MidiMessage::noteOn (1, 63, 1.0f), 5000}}));
    EXPECT_EQ (p.engine.voices[0].note, 61);
    EXPECT_EQ (p.engine.voices[1].note, 62);
    EXPECT_EQ (p.engine.voices[2].note, 63);
    EXPECT_EQ (p.engine.voices[2].age, 3u);

    // A block without samples still takes its events; it renders nothing.
    p.engine.panic();
    p.outputPeak = 0.5f;
    run (0, events ({{juce::MidiMessage::noteOn (1, 64, 1.0f), 0}}));
    EXPECT_EQ (p.outputPeak.load(), 0.0f);
    EXPECT_EQ (p.engine.voices[0].note, 64);
    run (0, events ({{juce::MidiMessage::noteOff (1, 64), 10}}));
    EXPECT_FALSE (p.engine.voices[0].held);
}

TEST_F (Block, MessagesShorterThanTheirStatusAreIgnored)
{
    // An LV2 host can hand over raw bytes. Each of these would be read past its end: a note-on without its velocity
    // would start a voice at whatever byte followed.
    const std::vector<std::vector<juce::uint8>> shortMessages{
        {0x90, 60}, {0x90}, {0x80, 60}, {0xe0, 0x10}, {0xb0, 64}, {0xb0, 1}, {0xb0, 123}, {0xb0}, {0xf2, 3},
    };
    prepare();
    p.setPhysical ("pitchRoute", 0.0f, false);
    run (64, events ({{juce::MidiMessage::noteOn (1, 48, 1.0f), 0}}));
    juce::MidiBuffer midi;
    for (const auto& bytes : shortMessages)
        midi.addEvent (bytes.data(), (int)bytes.size(), 10);
    midi.addEvent (juce::MidiMessage::noteOn (2, 50, 0.5f), 10);
    ASSERT_EQ (midi.getNumEvents(), (int)shortMessages.size() + 1);
    run (64, midi);

    EXPECT_EQ (p.engine.serial, 2u) << "only the complete note-on starts a voice";
    EXPECT_EQ (p.engine.voices[1].note, 50);
    EXPECT_TRUE (p.engine.voices[0].held) << "no note-off, sustain or panic came";
    EXPECT_FALSE (p.engine.sustain[0]);
    p.screenKeys.showHostNotes();
    EXPECT_FALSE (p.keyboardState.isNoteOn (1, 60));
    EXPECT_TRUE (p.keyboardState.isNoteOn (2, 50));
    EXPECT_EQ (p.channelPitch[0], 0.0f);
    EXPECT_EQ (p.channelMod[0], 0.0f);
}

TEST_F (Block, DataBytesOfAndAbove0x80AreIgnored)
{
    // An LV2 host hands over raw bytes: a note byte of 0xDA or 0xFF must index no per-key table (the keys shown
    // for the host's notes among them), and a velocity or controller value byte above 0x7F is no value either.
    juce::MidiBuffer midi;
    const auto add = [&midi] (std::initializer_list<juce::uint8> bytes)
    { midi.addEvent (std::data (bytes), (int)bytes.size(), 10); };
    add ({0x90, 0xda, 0x40});
    add ({0x80, 0xff, 0x00});
    for (int b = 0x80; b <= 0xff; ++b)
    {
        for (const juce::uint8 status : {0x90, 0x80, 0x9f, 0xb0, 0xe0})
        {
            add ({status, (juce::uint8)b, 0x40});
            add ({status, 0x40, (juce::uint8)b});
        }
        add ({0xb0, 0x01, (juce::uint8)b});
    }
    const auto rawMessages = midi.getNumEvents();
    midi.addEvent (juce::MidiMessage::noteOn (2, 50, 0.5f), 10);
    ASSERT_EQ (midi.getNumEvents(), rawMessages + 1);

    prepare();
    p.setPhysical ("pitchRoute", 0.0f, false);
    run (64, midi);

    EXPECT_EQ (p.engine.serial, 1u) << "only the well-formed note-on starts a voice";
    EXPECT_EQ (p.engine.voices[0].note, 50);
    EXPECT_FALSE (p.engine.sustain[0]);
    EXPECT_EQ (p.channelPitch[0], 0.0f);
    EXPECT_EQ (p.channelMod[0], 0.0f);
    p.screenKeys.showHostNotes();
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (p.keyboardState.isNoteOn (channel, note), channel == 2 && note == 50) << channel << " " << note;
}

TEST_F (Block, NonFiniteHostValuesLeaveTheSoundAsItWas)
{
    // A host sends NaN or an infinity to every parameter in the middle of a note: nothing changes, not a sample.
    const auto renderWith = [] (float hostValue)
    {
        KaveluneProcessor proc;
        proc.loadFactoryPreset (56, false);
        proc.setPlayConfigDetails (0, 2, 48000.0, 512);
        proc.prepareToPlay (48000.0, 512);
        std::vector<float> out;
        for (int b = 0; b < 24; ++b)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 45, 0.8f), 10);
            if (b == 4 && !std::isfinite (hostValue))
                for (auto* parameter : proc.getParameters())
                    parameter->setValueNotifyingHost (hostValue);
            proc.processBlock (buffer, midi);
            for (int i = 0; i < 512; ++i)
                out.push_back (buffer.getSample (0, i) + 3.0f * buffer.getSample (1, i));
        }
        return out;
    };
    const auto untouched = renderWith (0.0f);
    ASSERT_GT (*std::max_element (untouched.begin(), untouched.end()), 1e-3f);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
        EXPECT_EQ (renderWith (bad), untouched) << bad;
}

TEST_F (Block, BlockSizeDoesNotChangeTheSound)
{
    auto renderWith = [] (int blockSize)
    {
        KaveluneProcessor proc;
        proc.loadFactoryPreset (83, false);
        proc.setPlayConfigDetails (0, 2, 48000.0, blockSize);
        proc.prepareToPlay (48000.0, blockSize);
        const int total = 12000;
        std::vector<float> out;
        const std::pair<int, juce::MidiMessage> script[] = {
            {5, juce::MidiMessage::noteOn (1, 50, 0.8f)},     {700, juce::MidiMessage::noteOn (2, 57, 0.6f)},
            {1500, juce::MidiMessage::pitchWheel (1, 12000)}, {3000, juce::MidiMessage::controllerEvent (1, 1, 90)},
            {6100, juce::MidiMessage::noteOff (1, 50)},       {9001, juce::MidiMessage::noteOff (2, 57)},
        };
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            for (const auto& [at, msg] : script)
                if (at >= start && at < start + n)
                    midi.addEvent (msg, at - start);
            proc.processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
                out.push_back (buffer.getSample (0, i) + 3.0f * buffer.getSample (1, i));
        }
        return out;
    };
    const auto reference = renderWith (512);
    for (int size : {1, 17, 4096})
        EXPECT_EQ (renderWith (size), reference) << "block size " << size;
}

TEST_F (Block, WheelsFollowTheLastMovedChannel)
{
    prepare();
    p.setPhysical ("pitchRoute", 0.0f, false);
    p.setPhysical ("bendRange", 2.0f, false);
    run (64, events ({{juce::MidiMessage::pitchWheel (3, 0), 0},
                      {juce::MidiMessage::pitchWheel (5, 12288), 1},
                      {juce::MidiMessage::controllerEvent (2, 1, 64), 2}}));
    EXPECT_FLOAT_EQ (p.pitchWheel.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.modWheel.load(), 64.0f / 127.0f);
    EXPECT_NEAR (p.engine.bend[2], std::exp2 (-2.0f / 12.0f), 1e-6f);
    EXPECT_NEAR (p.engine.bend[4], std::exp2 (1.0f / 12.0f), 1e-6f);
    EXPECT_FLOAT_EQ (p.engine.legacy.bend[2], -2.0f);

    // Controller 121 clears only its own channel; the shown wheel drops only if that channel moved last.
    run (64, events ({{juce::MidiMessage::controllerEvent (3, 121, 0), 0}}));
    EXPECT_EQ (p.channelPitch[2], 0.0f);
    EXPECT_FLOAT_EQ (p.pitchWheel.load(), 0.5f);
    EXPECT_EQ (p.engine.bend[2], 1.0f);
    run (64, events ({{juce::MidiMessage::controllerEvent (5, 121, 0), 0}}));
    EXPECT_EQ (p.pitchWheel.load(), 0.0f);

    // The on-screen wheels act as channel 1.
    p.screenMod = 0.25f;
    p.screenModMoved = true;
    run (16);
    EXPECT_EQ (p.modWheel.load(), 0.25f);
    EXPECT_EQ (p.modChannel, 0);
}

TEST_F (Block, SustainHoldsReleasedNotesPerChannel)
{
    prepare();
    run (64, events ({{juce::MidiMessage::controllerEvent (1, 64, 127), 0},
                      {juce::MidiMessage::noteOn (1, 60, 1.0f), 1},
                      {juce::MidiMessage::noteOn (2, 64, 1.0f), 1},
                      {juce::MidiMessage::noteOff (1, 60), 2},
                      {juce::MidiMessage::noteOff (2, 64), 2}}));
    EXPECT_TRUE (p.engine.sustain[0]);
    EXPECT_FALSE (p.engine.sustain[1]);
    EXPECT_TRUE (p.engine.anyHeld());
    run (64, events ({{juce::MidiMessage::controllerEvent (1, 64, 0), 0}}));
    EXPECT_FALSE (p.engine.anyHeld());
}

struct HostSync : Block
{
    FakePlayHead head;

    void SetUp() override
    {
        p.setPlayHead (&head);
        p.loadFactoryPreset (56, false); // "Chrome 303 Loop", sync on
        prepare();
    }

    // Whether the block takes the host's position for a jump. With no pattern playing nothing but that decision
    // writes the clock's last step, so a marker left there survives every block that is no jump.
    bool jumps (double bpm, double ppq, int samples = 512, juce::MidiBuffer midi = {})
    {
        constexpr std::int64_t marker = 12345;
        p.engine.clock.lastStep = marker;
        head.set (bpm, ppq, true);
        run (samples, midi);
        return p.engine.clock.lastStep != marker;
    }
};

TEST_F (HostSync, LockedBlocksKeepTheStepAndJumpsResetIt)
{
    head.set (120.0, 2.5, true);
    run (512, events ({{juce::MidiMessage::noteOn (1, 45, 1.0f), 0}}));
    EXPECT_TRUE (p.displayLocked.load());
    EXPECT_TRUE (p.engine.clock.hostLocked);
    const double next = 2.5 + 120.0 * 512 / (48000.0 * 60.0);
    EXPECT_NEAR (p.engine.clock.expectedPpq, next, 1e-12);
    EXPECT_EQ (p.displayStep.load(), 10);

    p.setPhysical ("pattern", 0.0f, false);
    EXPECT_FALSE (jumps (120.0, next)) << "the host played on as predicted";
    EXPECT_EQ (p.engine.clock.hostPpq, next);
    EXPECT_TRUE (jumps (120.0, p.engine.clock.expectedPpq + 1.0)) << "a loop jump of one quarter note";
    EXPECT_FALSE (jumps (120.0, p.engine.clock.expectedPpq)) << "playing on from where the jump landed";
}

// A host transport as the play head reports it: bpmAt gives the tempo at any sample, and the position at a block
// start is the exact integral of that tempo (the midpoint rule is exact for a tempo linear within a sample).
struct Transport
{
    const char* what;
    double rate;
    std::function<double (double)> bpmAt;
    int blocks;
};

TEST_F (HostSync, TempoChangesAreNoJumps)
{
    const Transport transports[] = {
        {"a ramp from 120 to 140 BPM over 16 s", 48000.0, [] (double s) { return 120.0 + 20.0 * s / (16 * 48000.0); },
         1500},
        {"tempo steps between and inside blocks", 48000.0,
         [] (double s)
         {
             const double steps[] = {120.0, 150.0, 90.0, 174.0, 60.0};
             return steps[(int)(s / 1700.0) % 5];
         },
         300},
        {"a host playing at 20 BPM", 48000.0, [] (double) { return 20.0; }, 300},
        {"a host playing at 400 BPM", 48000.0, [] (double) { return 400.0; }, 300},
        {"a host at 384 kHz", 384000.0, [] (double) { return 120.0; }, 300},
        {"a ramp from 400 down to 20 BPM", 96000.0, [] (double s) { return 400.0 - 380.0 * s / (8 * 96000.0); }, 1500},
    };
    for (const auto& t : transports)
    {
        SCOPED_TRACE (t.what);
        prepare (2, t.rate);
        p.setPhysical ("pattern", 0.0f, false);
        double ppq = 0.0;
        int jumped = 0;
        for (int b = 0; b < t.blocks; ++b)
        {
            const double start = 512.0 * b;
            if (jumps (t.bpmAt (start), ppq) && b > 0)
                ++jumped;
            for (int i = 0; i < 512; ++i)
                ppq += t.bpmAt (start + i + 0.5) / (t.rate * 60.0);
        }
        EXPECT_EQ (jumped, 0);
        EXPECT_TRUE (p.engine.clock.hostLocked);
    }
}

TEST_F (HostSync, AfterAllNotesOffATempoChangeIsStillNoJump)
{
    // All Notes Off at sample 300 restarts the step there and predicts the next block from that sample.
    const struct
    {
        double bpm, nextBpm;
    } cases[] = {{400.0, 400.0}, {20.0, 20.0}, {120.0, 126.0}, {300.0, 240.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " then " << c.nextBpm << " BPM");
        prepare();
        p.setPhysical ("pattern", 0.0f, false);
        jumps (c.bpm, 3.0);
        const double blockStart = p.engine.clock.expectedPpq;
        ASSERT_TRUE (jumps (c.bpm, blockStart, 512, events ({{juce::MidiMessage::allNotesOff (1), 300}})))
            << "the panic forgets the step";
        // The step restarts where the clock, at its clamped tempo, would have been at that sample.
        EXPECT_NEAR (p.engine.clock.hostPpq,
                     blockStart + 300 * kav::PatternClock::clampTempo (c.bpm) / (48000.0 * 60.0), 1e-12);
        // The host ramped linearly from one tempo to the other over the block.
        const double next = blockStart + 512 * (c.bpm + c.nextBpm) / 2 / (48000.0 * 60.0);
        EXPECT_FALSE (jumps (c.nextBpm, next));
        EXPECT_TRUE (jumps (c.nextBpm, p.engine.clock.expectedPpq - 4.0)) << "a loop back is still one";
    }
}

TEST_F (HostSync, AbsurdHostTemposKeepThePositionInRange)
{
    // All Notes Off takes the host up again at its sample, at the clock's clamped tempo: a host reporting
    // 1e300 BPM used to throw the position out of any integer's range.
    for (const double bpm : {1e300, std::numeric_limits<double>::max(), 5000.0, 1e-300})
    {
        SCOPED_TRACE (bpm);
        prepare();
        head.set (bpm, 2.0, true);
        const auto out = run (512, events ({{juce::MidiMessage::noteOn (1, 45, 1.0f), 0},
                                            {juce::MidiMessage::allNotesOff (1), 300},
                                            {juce::MidiMessage::noteOn (1, 45, 1.0f), 301}}));
        EXPECT_TRUE (p.engine.clock.hostLocked);
        EXPECT_EQ (p.engine.clock.hostPpq, 2.0 + 300 * kav::PatternClock::clampTempo (bpm) / (48000.0 * 60.0));
        EXPECT_GE (p.displayStep.load(), 0);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
    }
}

TEST_F (HostSync, LoopsAndJumpsAreStillJumps)
{
    const struct
    {
        const char* what;
        double bpmBefore, bpmAfter, offset;
    } cases[] = {
        {"a loop back of one bar", 120.0, 120.0, -4.0},
        {"a jump forward by a sixteenth", 120.0, 120.0, 0.25},
        {"a jump of a thousandth of a beat", 120.0, 120.0, 0.001},
        {"a loop back while the tempo ramps", 130.0, 130.02, -4.0},
        {"a loop back to a slower tempo", 174.0, 87.0, -4.0},
        {"a jump forward at 400 BPM", 400.0, 400.0, 0.1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prepare();
        p.setPhysical ("pattern", 0.0f, false);
        jumps (c.bpmBefore, 8.0);
        ASSERT_FALSE (jumps (c.bpmBefore, p.engine.clock.expectedPpq));
        EXPECT_TRUE (jumps (c.bpmAfter, p.engine.clock.expectedPpq + c.offset));
    }
}

TEST_F (HostSync, TempoSourcesAndClamping)
{
    head.set (400.0, 0.0, false);
    run (64);
    EXPECT_FALSE (p.engine.clock.hostLocked);
    EXPECT_TRUE (p.engine.clock.hostTempo);
    EXPECT_EQ (p.engine.clock.hostBpm, 300.0);
    EXPECT_EQ (p.displayTempo.load(), 400.0f);
    EXPECT_FALSE (p.displayLocked.load());
    EXPECT_TRUE (p.displayHostTempo.load());

    head.info = {};
    run (64);
    EXPECT_FALSE (p.engine.clock.hostTempo);
    EXPECT_FALSE (p.displayHostTempo.load());
    EXPECT_FLOAT_EQ ((float)p.engine.clock.hostBpm, p.controls().tempo);

    p.setPhysical ("sync", 0.0f, false);
    p.setPhysical ("tempo", 220.0f, false);
    head.set (120.0, 4.0, true);
    run (64);
    EXPECT_FALSE (p.engine.clock.hostLocked);
    EXPECT_EQ (p.engine.clock.hostBpm, 220.0);
    EXPECT_EQ (p.displayTempo.load(), 220.0f);

    head.set (std::numeric_limits<double>::quiet_NaN(), 4.0, true);
    p.setPhysical ("sync", 1.0f, false);
    run (64);
    EXPECT_FALSE (p.displayHostTempo.load());
    EXPECT_FALSE (p.engine.clock.hostLocked);
}

TEST_F (HostSync, AllNotesOffRestartsFromTheHostPositionAtItsSample)
{
    head.set (120.0, 0.0, true);
    run (512, events ({{juce::MidiMessage::noteOn (1, 45, 1.0f), 0}}));
    head.set (120.0, p.engine.clock.expectedPpq, true);
    const double blockStart = p.engine.clock.expectedPpq;
    run (512, events ({{juce::MidiMessage::allSoundOff (1), 300}}));
    EXPECT_TRUE (p.engine.clock.hostLocked);
    EXPECT_NEAR (p.engine.clock.hostPpq, blockStart + 300 * 120.0 / (48000.0 * 60.0), 1e-12);
    EXPECT_NEAR (p.engine.clock.expectedPpq, blockStart + 512 * 120.0 / (48000.0 * 60.0), 1e-9);
}

TEST_F (Block, FirstBlockAfterPrepareShowsTheStepOnlyOfARunningPattern)
{
    // Free-running "Chrome 303" at 145 BPM: a step lasts 4966 samples, so a first block of 64 plays step 0.
    const struct
    {
        float pattern, engine;
        int step;
    } cases[] = {{0.0f, 1.0f, -1}, {1.0f, 1.0f, 0}, {1.0f, 0.0f, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pattern " << c.pattern << ", engine " << c.engine);
        p.setPhysical ("sync", 0.0f, false);
        p.setPhysical ("tempo", 145.0f, false);
        p.setPhysical ("pattern", 1.0f, false);
        p.setPhysical ("engine", 1.0f, false);
        prepare();
        // Leave the clock well into the pattern, so that only the prepare can bring it back to step 0.
        for (int b = 0; b < 60; ++b)
            run (512);
        ASSERT_GT (p.displayStep.load(), 0);

        p.setPhysical ("pattern", c.pattern, false);
        p.setPhysical ("engine", c.engine, false);
        prepare();
        EXPECT_EQ (p.displayStep.load(), -1);
        run (64);
        EXPECT_EQ (p.displayStep.load(), c.step);
    }
}

TEST_F (Block, LegacyEngineShowsNoStep)
{
    p.setPhysical ("sync", 0.0f, false);
    p.setPhysical ("pattern", 1.0f, false);
    prepare();
    run (8000);
    ASSERT_EQ (p.displayStep.load(), 1);
    p.setPhysical ("engine", 0.0f, false);
    run (512);
    EXPECT_EQ (p.displayStep.load(), -1) << "the legacy engine plays no pattern";
    p.setPhysical ("engine", 1.0f, false);
    run (512);
    EXPECT_GE (p.displayStep.load(), 0);
}

TEST_F (Block, UnusableHostSampleRatesPlayAt44100)
{
    FakePlayHead head;
    head.set (120.0, 1.0, true);
    p.setPlayHead (&head);
    for (double hostRate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 0.0, -48000.0})
    {
        SCOPED_TRACE (hostRate);
        prepare (2, hostRate);
        EXPECT_EQ (p.engine.sampleRate, 44100.0);
        EXPECT_EQ (p.engine.clock.sampleRate, 44100.0);
        const auto out = run (4096, events ({{juce::MidiMessage::noteOn (1, 57, 1.0f), 0},
                                             {juce::MidiMessage::allNotesOff (1), 2000},
                                             {juce::MidiMessage::noteOn (1, 60, 1.0f), 2100}}));
        EXPECT_NEAR (p.engine.clock.expectedPpq, 1.0 + 120.0 * 4096 / (44100.0 * 60.0), 1e-12);
        float peak = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
            peak = std::max (peak, std::abs (out.getSample (0, i)));
        }
        EXPECT_GT (peak, 1e-3f);
    }
}

TEST_F (HostSync, PositionsBeyondTwoToThe52AreNoPosition)
{
    const struct
    {
        double ppq;
        bool locked;
    } cases[] = {{0x1p52, true},   {-0x1p52, true}, {0x1p52 * 1.5, false},
                 {-0x1p53, false}, {1e300, false},  {-1e300, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ppq);
        head.set (120.0, c.ppq, true);
        const auto out = run (2048, events ({{juce::MidiMessage::noteOn (1, 45, 1.0f), 0}}));
        EXPECT_EQ (p.engine.clock.hostLocked, c.locked);
        EXPECT_EQ (p.displayLocked.load(), c.locked);
        // The pattern plays on, from the host position or free.
        EXPECT_GE (p.displayStep.load(), 0);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
    }
}
} // namespace
