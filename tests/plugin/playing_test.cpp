/*
 * Tests how the plugin processor turns incoming MIDI into parameter changes, tuning and host
 * state, by feeding it MIDI blocks and inspecting its parameters, engine voices and saved state.
 * The Playing fixture owns one processor; each test calls prepare before processing blocks through
 * run. The tests cover controller learning and binding, snapping stepped parameters to their
 * nearest step, and reporting learned values to the host as gestures. They also check that
 * bindings and tuning survive sound changes, saving and damaged state, and that scale and
 * keyboard-mapping files can change which pitch each voice plays.
 */
#include "plugin/Plugin.h"
#include "tests/common/MidiEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// A Scala scale with seven ratios above the root, closing on the octave. The tuning tests expect
// tuningName to report its description line.
const char* const justMajor = "! just.scl\nJust C major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
// A keyboard mapping in which each "x" entry leaves a key unmapped. The tuning test relies on this
// to leave a black key silent.
const char* const whiteKeys = "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

struct Playing : ::testing::Test
{
    KaveluneProcessor p;

    void prepare()
    {
        // Zero inputs and two outputs at 48 kHz with 512-sample blocks. Every helper and test
        // buffer here assumes this stereo layout.
        p.setPlayConfigDetails (0, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
    }

    // Processes one fresh stereo buffer of the given length with the optional MIDI, and returns
    // the rendered audio.
    juce::AudioBuffer<float> run (int samples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, samples);
        p.processBlock (buffer, midi);
        return buffer;
    }

    static juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
    {
        return test::midiEvents (list);
    }

    // Reads the raw atomic value of a parameter, in its plain range rather than normalized 0 to 1.
    float plain (const char* id) const { return p.parameters.getRawParameterValue (id)->load(); }

    // Captures the processor's full host state, as a host would save it into a project.
    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
};

// Records the gestures and values a host would see.
struct HostView : juce::AudioProcessorParameter::Listener
{
    // One entry per callback, in arrival order, so a test can compare the whole sequence at once.
    std::vector<std::string> seen;
    void parameterValueChanged (int, float v) override { seen.push_back ("value " + std::to_string (v)); }
    void parameterGestureChanged (int, bool starting) override { seen.push_back (starting ? "begin" : "end"); }
};

TEST_F (Playing, ALearnedControllerMovesItsParameterFromItsSampleOnAndTheHostSeesAutomation)
{
    prepare();
    p.learnController ("alien");
    EXPECT_EQ (p.learningParameter(), "alien");
    run (64, events ({{juce::MidiMessage::controllerEvent (3, 1, 90), 0}})); // the mod wheel is never learned
    EXPECT_EQ (p.learningParameter(), "alien");
    // The learn takes the first usable controller, here at sample 10 of the block, and then leaves
    // learn mode.
    run (64, events ({{juce::MidiMessage::controllerEvent (3, 74, 0), 10}}));
    EXPECT_EQ (p.learningParameter(), "");
    EXPECT_EQ (p.controllerOf ("alien"), 74);

    // Two instances alike but for one controller at sample 300: the same output up to it, another from it on.
    KaveluneProcessor moving, twin;
    // Both instances get the same binding, value and held note, so any later difference in output
    // can only come from the controller message.
    for (auto* instance : {&moving, &twin})
    {
        instance->setPlayConfigDetails (0, 2, 48000.0, 512);
        instance->prepareToPlay (48000.0, 512);
        instance->controllerBindings.bind (74, kav::parameterIndex ("alien"));
        instance->setPhysical ("alien", 0.0f, false);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi = events ({{juce::MidiMessage::noteOn (1, 57, 1.0f), 0}});
        instance->processBlock (buffer, midi);
    }
    juce::AudioBuffer<float> moved (2, 1024), still (2, 1024);
    auto withController = events ({{juce::MidiMessage::controllerEvent (5, 74, 127), 300}});
    juce::MidiBuffer none;
    moving.processBlock (moved, withController);
    twin.processBlock (still, none);
    int firstDifference = -1;
    for (int i = 0; i < 1024 && firstDifference < 0; ++i)
        if (moved.getSample (0, i) != still.getSample (0, i))
            firstDifference = i;
    // No sample before the controller's own offset may differ. This proves the value is applied at
    // sample 300 and not at the start of the block.
    EXPECT_GE (firstDifference, 300);
    EXPECT_LE (firstDifference, 340) << "the sound follows within the engine's glide";

    // The parameter holds the value once the message thread has handed it to the host, in one gesture.
    HostView host;
    auto* alien = moving.parameters.getParameter ("alien");
    alien->addListener (&host);
    // Cleared so the check below shows that handing the value to the host marks the processor as
    // modified.
    moving.modified = false;
    // Up to this point the audio thread plays the learned value without writing it into the
    // parameter.
    EXPECT_EQ (moving.parameters.getRawParameterValue ("alien")->load(), 0.0f);
    moving.handLearnedValuesToHost();
    EXPECT_EQ (moving.parameters.getRawParameterValue ("alien")->load(), 1.0f);
    EXPECT_TRUE (moving.modified.load());
    // The expected sequence shows a second call right away adds nothing. Only the call after the
    // 350 ms pause closes the gesture, so one movement reaches the host as a single begin, value,
    // end.
    moving.handLearnedValuesToHost();
    juce::Thread::sleep (350);
    moving.handLearnedValuesToHost();
    alien->removeListener (&host);
    EXPECT_EQ (host.seen, (std::vector<std::string>{"begin", "value 1.000000", "end"}));
}

TEST_F (Playing, SteppedParametersLandOnTheirNearestStep)
{
    prepare();
    // Each case binds a fresh controller number, so earlier bindings cannot interfere. The plain
    // value is what the parameter must hold after the hand-off. For example, chord spans four
    // steps (0 to 3): 21/127*3 ≈ 0.50 rounds down to 0, while 22/127*3 ≈ 0.52 rounds up to 1.
    const struct
    {
        const char* id;
        int value;
        float plain;
    } cases[] = {
        {"chord", 127, 3.0f},    {"chord", 21, 0.0f}, {"chord", 22, 1.0f},        {"chord", 64, 2.0f},
        {"sync", 63, 0.0f},      {"sync", 64, 1.0f},  {"tempo", 0, 70.0f},        {"tempo", 127, 220.0f},
        {"seed", 127, 65535.0f}, {"seed", 1, 517.0f}, {"bloom", 64, 64 / 127.0f}, {"pattern", 127, 24.0f},
    };
    int cc = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        p.controllerBindings.bind (cc, kav::parameterIndex (c.id));
        run (32, events ({{juce::MidiMessage::controllerEvent (1, cc, c.value), 3}}));
        // The parameter is only written on this hand-off, so the check must come after it.
        p.handLearnedValuesToHost();
        EXPECT_FLOAT_EQ (plain (c.id), c.plain);
        ++cc;
    }
}

// The host is handed the step that sounds, not the controller's place between steps, so that its automation lane
// and the value it saves agree with what plays.
TEST_F (Playing, ASteppedParameterReachesTheHostAtTheStepThatPlays)
{
    prepare();
    struct LastValue : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
    };
    // The host value is normalized. For example, pattern 20 gives 20/127*24 ≈ 3.78, which snaps to
    // step 4 and reaches the host as 4/24. modRoute 100 gives 100/127*6 ≈ 4.72, which snaps to 5
    // of 6. Tempo 64 is expected as 75.6 over the 150-wide range (70 to 220), not the controller's
    // raw 75.59.
    const struct
    {
        const char* id;
        int value;
        float host;
    } cases[] = {
        {"chord", 64, 2.0f / 3.0f}, {"chord", 21, 0.0f},         {"pattern", 64, 0.5f},
        {"pattern", 20, 4.0f / 24}, {"modRoute", 100, 5.0f / 6}, {"tempo", 64, 75.6f / 150},
    };
    int cc = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        auto* parameter = p.parameters.getParameter (c.id);
        LastValue host;
        parameter->addListener (&host);
        p.controllerBindings.bind (cc, kav::parameterIndex (c.id));
        run (32, events ({{juce::MidiMessage::controllerEvent (1, cc, c.value), 3}}));
        p.handLearnedValuesToHost();
        parameter->removeListener (&host);
        // This stops the check on back() from reading an empty vector if no value ever reached the
        // host.
        ASSERT_FALSE (host.values.empty());
        EXPECT_FLOAT_EQ (host.values.back(), c.host);
        ++cc;
    }
}

// Before the host has a learned value the audio thread plays it over the parameter; after, the parameter holds it.
// Both are the same to the bit: an instance whose host set the value beforehand renders the same samples.
TEST_F (Playing, ALearnedValuePlaysExactlyAsTheParameterHoldsIt)
{
    // The list mixes stepped and continuous parameters, so both kinds go through the
    // exact-equality check.
    for (const auto* id : {"tempo", "bloom", "seed", "gain"})
    {
        SCOPED_TRACE (id);
        KaveluneProcessor learned, set;
        learned.controllerBindings.bind (30, kav::parameterIndex (id));
        std::vector<juce::AudioBuffer<float>> out;
        for (auto* instance : {&learned, &set})
        {
            instance->setPlayConfigDetails (0, 2, 48000.0, 512);
            instance->prepareToPlay (48000.0, 512);
            if (instance == &set)
                instance->parameters.getParameter (id)->setValueNotifyingHost (93.0f / 127.0f);
            juce::AudioBuffer<float> all (2, 1536);
            for (int block = 0; block < 3; ++block)
            {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                if (block == 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, 45, 1.0f), 0);
                    if (instance == &learned)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, 93), 0);
                }
                instance->processBlock (buffer, midi);
                // The host learns the value only after a second block played it.
                if (instance == &learned && block == 1)
                    instance->handLearnedValuesToHost();
                for (int ch = 0; ch < 2; ++ch)
                    all.copyFrom (ch, block * 512, buffer, ch, 0, 512);
            }
            out.push_back (all);
        }
        EXPECT_EQ (learned.parameters.getRawParameterValue (id)->load(),
                   set.parameters.getRawParameterValue (id)->load());
        // Every sample of the first channel must match exactly, across the block played before the
        // hand-off, the block where it happens and the block after it.
        for (int i = 0; i < 1536; ++i)
            ASSERT_EQ (out[0].getSample (0, i), out[1].getSample (0, i)) << i;
    }
}

TEST_F (Playing, BindingsAndTuningLiveInTheHostStateNotInSoundsAndOutlastSoundChanges)
{
    prepare();
    p.controllerBindings.bind (74, kav::parameterIndex ("alien"));
    p.controllerBindings.bind (20, kav::parameterIndex ("tempo"));
    p.controllerBindings.bind (119, kav::parameterIndex ("bloom"));
    juce::String error;
    ASSERT_TRUE (p.loadScale (justMajor, error)) << error;
    ASSERT_TRUE (p.loadKeyboardMapping (whiteKeys, error)) << error;
    EXPECT_EQ (p.tuningName(), "Just C major");

    // Sound changes keep them.
    p.setCurrentProgram (12);
    const auto file = juce::File::createTempFile (".kavelune");
    ASSERT_TRUE (p.savePatchFile (file));
    ASSERT_TRUE (p.loadPatchFile (file));
    // The binding and tuning section of the host state is absent from a saved sound file, yet the
    // binding and tuning survive loading one.
    EXPECT_FALSE (file.loadFileAsString().contains ("PLAYING")) << "a sound file holds the sound alone";
    file.deleteFile();
    EXPECT_EQ (p.controllerOf ("alien"), 74);
    EXPECT_EQ (p.tuningName(), "Just C major");

    const auto saved = state();
    KaveluneProcessor reopened;
    reopened.setPlayConfigDetails (0, 2, 48000.0, 512);
    reopened.prepareToPlay (48000.0, 512);
    reopened.setStateInformation (saved.getData(), (int)saved.getSize());
    EXPECT_EQ (reopened.controllerBindings.list(), p.controllerBindings.list());
    EXPECT_EQ (reopened.tuningName(), "Just C major");
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer none;
    // Both instances process a block before their engine tunings are compared, so that any tuning
    // taken on during processing is in place.
    reopened.processBlock (buffer, none);
    run (32);
    EXPECT_TRUE (reopened.engine.tuning == p.engine.tuning);
    EXPECT_FALSE (reopened.engine.tuning == kav::Tuning::standard());

    // A project from before: no bindings, the standard tuning, the sound as stored.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
    ASSERT_NE (xml, nullptr);
    // Removing the whole section imitates a state saved without it. Loading it must clear the
    // bindings and tuning while keeping the selected sound.
    xml->deleteAllChildElementsWithTagName ("PLAYING");
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);
    reopened.setStateInformation (old.getData(), (int)old.getSize());
    reopened.processBlock (buffer, none);
    EXPECT_TRUE (reopened.controllerBindings.list().empty());
    EXPECT_EQ (reopened.tuningName(), "");
    EXPECT_TRUE (reopened.engine.tuning == kav::Tuning::standard());
    EXPECT_EQ (reopened.getCurrentProgram(), 12);
}

TEST_F (Playing, AStateWithBrokenPlayingPartsKeepsWhatIsSound)
{
    prepare();
    // Builds a default state with its own section replaced by the given XML, so each case differs
    // from a normal state in that section alone.
    const auto stateWith = [] (const juce::String& playing)
    {
        KaveluneProcessor source;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
        xml->deleteAllChildElementsWithTagName ("PLAYING");
        xml->addChildElement (juce::XmlDocument::parse (playing).release());
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    };
    // Only the last controller entry is kept. The others, with an out-of-range, negative or empty
    // number, an unknown parameter name, a parameter named factory, or controller 64, are all
    // dropped without losing the valid one. The unreadable scale turns the tuning back to standard
    // instead of keeping the scale loaded earlier.
    const auto broken = stateWith ("<PLAYING><MIDI_LEARN>"
                                   "<CONTROLLER number=\"300\" parameter=\"alien\"/>"
                                   "<CONTROLLER number=\"64\" parameter=\"alien\"/>"
                                   "<CONTROLLER number=\"-7\" parameter=\"alien\"/>"
                                   "<CONTROLLER number=\"\" parameter=\"tempo\"/>"
                                   "<CONTROLLER number=\"7\" parameter=\"no such\"/>"
                                   "<CONTROLLER number=\"8\" parameter=\"factory\"/>"
                                   "<CONTROLLER number=\"9\" parameter=\"bloom\"/>"
                                   "</MIDI_LEARN><TUNING scale=\"not base64 !\"/></PLAYING>");
    juce::String error;
    ASSERT_TRUE (p.loadScale (justMajor, error));
    p.setStateInformation (broken.getData(), (int)broken.getSize());
    EXPECT_EQ (p.controllerBindings.list(), (std::vector<std::pair<int, int>>{{9, kav::parameterIndex ("bloom")}}));
    EXPECT_EQ (p.tuningName(), "") << "a tuning that cannot be read gives way to the standard one";

    // A scale that reads but is no scale.
    const auto notAScale =
        stateWith ("<PLAYING><TUNING scale=\"" + juce::Base64::toBase64 ("Broken\n2\n3/2\n") + "\"/></PLAYING>");
    // A custom tuning is loaded again first, so the empty name below shows the stored scale
    // replaced it.
    ASSERT_TRUE (p.loadScale (justMajor, error));
    p.setStateInformation (notAScale.getData(), (int)notAScale.getSize());
    EXPECT_EQ (p.tuningName(), "");
}

TEST_F (Playing, TuningFilesAreRefusedWithAReasonAndChangeNothing)
{
    prepare();
    juce::String error;
    ASSERT_TRUE (p.loadScale (justMajor, error));
    // Three ways a scale can fail: a note count with too few pitch lines, empty text, and a pitch
    // that is not a number. Each must give an error message.
    for (const auto* text : {"Broken\n2\n3/2\n", "", "Bad\n1\nfifth\n"})
    {
        EXPECT_FALSE (p.loadScale (text, error));
        EXPECT_TRUE (error.isNotEmpty());
    }
    // The mapping has one slot, and it is unmapped, so the reference note 69 has no pitch and the
    // load is refused.
    EXPECT_FALSE (p.loadKeyboardMapping ("1\n0\n127\n60\n69\n440\n0\nx\n", error)) << "every key silent";
    EXPECT_TRUE (error.contains ("reference note 69 silent")) << error;
    EXPECT_EQ (p.tuningName(), "Just C major");

    const auto big = juce::File::createTempFile (".scl");
    // The 70,000-character padding pushes the file past the 64 KB limit, which is checked before
    // the contents are read.
    ASSERT_TRUE (big.replaceWithText ("Big\n1\n2/1\n" + juce::String::repeatedString ("!", 70000)));
    EXPECT_FALSE (p.loadScaleFile (big, error));
    EXPECT_EQ (error, "The file is larger than 64 KB.");
    big.deleteFile();
    EXPECT_FALSE (p.loadScaleFile (juce::File ("/no/such/scale.scl"), error));
    EXPECT_EQ (p.tuningName(), "Just C major");

    p.useStandardTuning();
    EXPECT_EQ (p.tuningName(), "");
}

TEST_F (Playing, TheTuningReachesEveryNoteAndTuningChangesRetuneSoundingNotes)
{
    prepare();
    juce::String error;
    ASSERT_TRUE (p.loadScale (justMajor, error));
    ASSERT_TRUE (p.loadKeyboardMapping (whiteKeys, error));
    run (64, events ({{juce::MidiMessage::noteOn (1, 60, 1.0f), 0},
                      {juce::MidiMessage::noteOn (1, 61, 1.0f), 1},
                      {juce::MidiMessage::noteOn (1, 64, 1.0f), 2}}));
    // Note 60 and reference note 69 map to scale steps with ratios 1 and 5/3. With 69 at 440 Hz,
    // note 60 sounds at 440 / (5/3) = 264.
    EXPECT_EQ (p.engine.voices[0].frequency, 264.0);
    EXPECT_EQ (p.engine.voices[1].note, 64) << "the black key is silent";
    // Note 64 takes the 5/4 step, so 264 * 5/4 = 330. It lands in the second voice because the
    // unmapped note 61 took none.
    EXPECT_NEAR (p.engine.voices[1].frequency, 330.0, 1e-9);

    // A single-note tuning change: note 64 to 63.5 semitones, note 60 left as it is.
    const std::uint8_t change[] = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x02, 64,
                                   63,   0x40, 0x00, 60,   0x7F, 0x7F, 0x7F, 0xF7};
    juce::MidiBuffer midi;
    midi.addEvent (change, (int)sizeof (change), 10);
    run (64, midi);
    // The note now sits 5.5 semitones below the 440 Hz reference note 69, instead of following the
    // scale. Note 60 keeps its 264 Hz.
    EXPECT_NEAR (p.engine.voices[1].frequency, 440.0 * std::exp2 (-5.5 / 12.0), 1e-9);
    EXPECT_EQ (p.engine.voices[0].frequency, 264.0);

    // Back to the standard tuning: the sounding notes too.
    p.useStandardTuning();
    run (64);
    // The standard tuning is equal temperament with note 69 at 440 Hz. Note 60, nine semitones
    // lower, plays at 440 * 2^(-9/12) ≈ 261.63 Hz, which shows the already sounding voice was
    // retuned.
    EXPECT_EQ (p.engine.voices[0].frequency, 440.0 * std::exp2 (-9.0 / 12.0));
}
} // namespace
