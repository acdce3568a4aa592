/*
 * Exercises how the instrument's sound moves in and out: saved to and loaded from sound files,
 * handed to a host as a state blob and restored from one, captured, reseeded and undone. A sound
 * is read as the array of all parameter values, so most checks compare whole sounds. Test inputs
 * are XML written by hand and fed both through a file and through the host path, so that both ways
 * can be held to the same answer. The processor's soundChanged and modified flags, and a Recorder
 * listening as a host would, show what each operation announces. The SoundFiles fixture gives each
 * test its own temporary folder.
 */
#include "SoundTesting.h"
#include "genome/Genome.h"
#include "genome/Presets.h"
#include "editor/SoundUndo.h"
#include "plugin/Parameters.h"
#include "plugin/Plugin.h"
#include "plugin/Wheels.h"
#include "tests/common/SameControls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

namespace
{

// Reads the parameter's unnormalised value, which is why seeds and tempos compare as plain numbers
// such as 99 or 181.5.
float valueOf (KaveluneProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

::testing::AssertionResult sameSound (const Sound& expected, const Sound& actual)
{
    // Compares exactly and reports only the first parameter that differs, by its id. A NaN never
    // equals itself, so a NaN in either sound always fails.
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure()
                   << "\"" << kav::parameterTable()[i].id << "\" is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// A sound that is neither the defaults nor a factory sound, so that any change to it shows.
void editedSound (KaveluneProcessor& p)
{
    // Factory sound 17 with four controls moved off their stored values, so the sound matches
    // neither a preset nor a fresh instance. Any restore that leaks even one value therefore shows
    // up.
    p.loadFactoryPreset (17, false);
    p.setPhysical ("x", 0.31f, false);
    p.setPhysical ("gain", 0.4f, false);
    p.setPhysical ("tempo", 181.3f, false);
    p.setPhysical ("pattern", 7.0f, false);
}

using Entries = std::vector<std::pair<const char*, const char*>>;

// Values and ids are pasted in without escaping, so a case can put any raw text into an attribute.
// The root defaults to the name the instrument reads, and a test can pass another name to get a
// foreign document.
std::string soundText (const Entries& entries, const std::string& root = "KAVELUNE_V1")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n";
    for (const auto& [id, value] : entries)
        text += std::string ("  <PARAM id=\"") + id + "\" value=\"" + value + "\"/>\n";
    return text + "</" + root + ">\n";
}

// The processor's current state as XML text, the same form a saved file takes.
std::string textOf (KaveluneProcessor& p) { return p.parameters.copyState().createXml()->toString().toStdString(); }

void restoreHostState (KaveluneProcessor& p, const juce::MemoryBlock& blob)
{
    // Passes the bytes straight to setStateInformation, the call a host makes when it reopens a
    // project.
    p.setStateInformation (blob.getData(), (int)blob.getSize());
}

// Stands in for a host: it collects which parameter indices were reported changed and which had a
// gesture begun or ended.
struct Recorder : juce::AudioProcessorListener
{
    std::set<int> changed, gestureBegun, gestureEnded;
    // Counts only the change notices that carry the programChanged flag.
    int programChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestureBegun.insert (index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestureEnded.insert (index);
    }
};

// Maps ids to parameter indices by a linear search of the table. An id that is no parameter is
// dropped without error, and duplicate ids collapse into one index.
std::set<int> indicesOf (std::initializer_list<juce::String> ids)
{
    std::set<int> indices;
    for (const auto& id : ids)
        for (int i = 0; i < kav::numParameters; ++i)
            if (id == juce::String (kav::parameterTable()[(size_t)i].id))
                indices.insert (i);
    return indices;
}

// Each test gets a fresh folder named with a new UUID. SetUp fails the test at once if the folder
// cannot be created, and TearDown removes the folder with everything in it.
class SoundFiles : public ::testing::Test
{
protected:
    // Unique, so that test processes running side by side never share it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kav_soundstate_" + juce::Uuid().toString());

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // A failed write is recorded as a test failure but the file is still returned, so the case
    // goes on and fails where the load is checked.
    juce::File write (const juce::String& name, const std::string& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // Every file and folder below the test folder, by name.
    juce::String listing() const
    {
        juce::StringArray names;
        // Searches recursively. Folders get a trailing slash, and the list is sorted
        // case-sensitively, so any stray temporary file or folder changes the string.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (folder) + (f.isDirectory() ? "/" : ""));
        names.sort (false);
        return names.joinIntoString (", ");
    }
};

// One file is reused for every preset, so each save must replace the last. Moving target's gain
// before each load makes sure the load really overwrote the sound.
TEST_F (SoundFiles, EveryFactorySoundComesBackFromAFileUnderItsName)
{
    KaveluneProcessor source, target;
    const auto file = folder.getChildFile ("factory.kavelune");
    for (int i = 0; i < kav::numPresets; ++i)
    {
        SCOPED_TRACE (i);
        source.loadFactoryPreset (i, false);
        ASSERT_TRUE (source.savePatchFile (file));
        target.setPhysical ("gain", 0.1f, false);
        ASSERT_TRUE (target.loadPatchFile (file));
        EXPECT_TRUE (sameSound (soundOf (source), soundOf (target)));
        // Still that factory sound, shown by the name of the file it came from.
        EXPECT_EQ (target.getCurrentProgram(), i);
        // The name comes from the file's stem, not from the preset.
        EXPECT_EQ (target.soundName(), "factory");
        // Loading a file counts as a saved state, so the unsaved mark is cleared.
        EXPECT_FALSE (target.modified.load());
    }
    // The file is the framework's plain XML text.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));
    // A saved file holds exactly one element per parameter.
    EXPECT_EQ (juce::XmlDocument::parse (file)->getNumChildElements(), kav::numParameters);
}

TEST_F (SoundFiles, ACaptureComesBackAsACapture)
{
    KaveluneProcessor source, target;
    source.loadFactoryPreset (20, false);
    source.setPhysical ("y", 0.8f, false);
    ASSERT_TRUE (source.captureSound());
    const auto file = folder.getChildFile ("capture.kavelune");
    ASSERT_TRUE (source.savePatchFile (file));
    ASSERT_TRUE (target.loadPatchFile (file));
    EXPECT_TRUE (sameSound (soundOf (source), soundOf (target)));
    // A captured sound comes back as the instrument's own-sound program rather than as a factory
    // preset.
    EXPECT_EQ (target.getCurrentProgram(), KaveluneProcessor::ownSoundProgram);
    EXPECT_EQ (target.soundName(), "capture");
}

TEST (HostState, RestoresIntoAFreshInstanceExactly)
{
    KaveluneProcessor source;
    editedSound (source);
    ASSERT_TRUE (source.captureSound());
    // This edit is made after the capture, so the blob holds a sound that is not the captured one.
    source.setPhysical ("bendRange", 7.0f, false);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    KaveluneProcessor target;
    restoreHostState (target, blob);
    EXPECT_TRUE (sameSound (soundOf (source), soundOf (target)));
    // The restored engine was snapped to the new sound, and a host restore leaves the sound
    // unmarked as unsaved.
    EXPECT_TRUE (target.soundChanged.load());
    EXPECT_FALSE (target.modified.load());
}

// A labelled input that must be refused both as a file and as host state.
struct BadSound
{
    const char* what;
    std::string text;
};

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Each of these would overflow the stack of the framework's XML reader.
const std::string deepNesting =
    "<KAVELUNE_V1><PARAM id=\"x\" value=\"0.2\"/>" + repeated ("<a>", 340000) + "</KAVELUNE_V1>";
// The entity is small as written but expands into 300000 nested elements, so only expanding it
// would reach the depth.
const std::string entityThatExpandsToDeepNesting =
    "<!DOCTYPE KAVELUNE_V1 [<!ENTITY deep \"" + repeated ("<a>", 300000) +
    "\">]>\n<KAVELUNE_V1><PARAM id=\"x\" value=\"0.2\"/>&deep;</KAVELUNE_V1>";

TEST_F (SoundFiles, BadSoundsAreRefusedAsAWhole)
{
    const Entries good{{"engine", "1"}, {"x", "0.2"}, {"seed", "99"}};
    // Every case either breaks the XML, names a foreign root, repeats an id (even with the same
    // value) or holds a value that is not a clean number. Each must leave the sound unchanged.
    const BadSound cases[] = {
        {"empty", ""},
        {"not XML", "KAVELUNE_V1 x=0.2 seed=99"},
        {"another root", soundText (good, "KAVELUNE_V2")},
        {"exponent of twelve digits", soundText ({{"engine", "1"}, {"seed", "99"}, {"x", "1e-999999999999"}})},
        {"garbage value", soundText ({{"engine", "1"}, {"seed", "99"}, {"x", "abc"}})},
        {"number then garbage", soundText ({{"engine", "1"}, {"seed", "99"}, {"x", "0.7abc"}})},
        {"empty value", soundText ({{"engine", "1"}, {"seed", "99"}, {"x", ""}})},
        {"no value", "<KAVELUNE_V1><PARAM id=\"engine\" value=\"1\"/><PARAM id=\"x\"/></KAVELUNE_V1>"},
        {"duplicate id", soundText ({{"engine", "1"}, {"x", "0.2"}, {"seed", "99"}, {"x", "0.7"}})},
        {"duplicate id, same value", soundText ({{"engine", "1"}, {"x", "0.2"}, {"x", "0.2"}})},
        {"unclosed", soundText (good).substr (0, soundText (good).rfind ("</"))},
        {"deeply nested junk", deepNesting},
        {"document type", entityThatExpandsToDeepNesting},
        // The framework's reader would never return from this one.
        {"processing instruction before text",
         "<KAVELUNE_V1><PARAM id=\"engine\" value=\"1\"/><?note?>text<PARAM id=\"x\" value=\"0.2\"/></KAVELUNE_V1>"},
        // Read as it stands, the damaged byte would turn "seed" into an unknown name and drop its value.
        {"invalid UTF-8", soundText ({{"engine", "1"}, {"x", "0.2"}, {"seed\xB5", "99"}})},
    };

    // Uses one processor for all cases, so a value leaked by any earlier case would also break the
    // comparison in later ones.
    KaveluneProcessor p;
    editedSound (p);
    const auto before = soundOf (p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Keeps each case within the one-megabyte limit, so that a refusal comes from the content
        // and not from the size.
        ASSERT_LE (c.text.size(), (size_t)1048576);
        EXPECT_FALSE (p.loadPatchFile (write ("bad.kavelune", c.text)));
        EXPECT_TRUE (sameSound (before, soundOf (p)));
        restoreHostState (p, blobOf (c.text));
        EXPECT_TRUE (sameSound (before, soundOf (p)));
        // A refused host restore neither snaps the engine nor clears the unsaved mark that
        // editedSound left set.
        EXPECT_FALSE (p.soundChanged.load());
        EXPECT_TRUE (p.modified.load());
    }

    // A path that does not exist is refused in the same way as bad content.
    EXPECT_FALSE (p.loadPatchFile (folder.getChildFile ("missing.kavelune")));
    EXPECT_TRUE (sameSound (before, soundOf (p)));

    // The same text, well formed, does load by either way: the refusals above are the content's.
    EXPECT_TRUE (p.loadPatchFile (write ("good.kavelune", soundText (good))));
    // Only the seed is checked here; the full comparison on the next lines matches the file path
    // against the host path.
    EXPECT_EQ (valueOf (p, "seed"), 99.0f);
    KaveluneProcessor host;
    restoreHostState (host, blobOf (soundText (good)));
    EXPECT_TRUE (sameSound (soundOf (p), soundOf (host)));
}

// A value that is not finite, in any spelling: a sound file holding one is refused as a whole (the player sees
// "Load failed" and keeps the sound), while a project holding one (saved after a host sent it) reopens with that
// parameter alone at its default (the plain default: for the tempo, 145, not its place on the range).
TEST_F (SoundFiles, NonFiniteValuesRefuseAFileButTakeTheDefaultInAProject)
{
    // A 401-digit integer, far beyond a float's range, so it counts as not finite just like 1e39.
    const std::string huge = "1" + std::string (400, '0');
    for (const auto* value : {"inf", "-inf", "nan", "+inf", "Infinity", "-INFINITY", "nan(0x1)", "-nan", "+NaN", "1e39",
                              "-1e400", huge.c_str()})
    {
        SCOPED_TRACE (value);
        const auto text =
            soundText ({{"engine", "1"}, {"seed", "99"}, {"alien", value}, {"tempo", value}, {"x", "0.25"}});
        KaveluneProcessor p;
        editedSound (p);
        const auto before = soundOf (p);
        EXPECT_FALSE (p.loadPatchFile (write ("bad.kavelune", text)));
        EXPECT_TRUE (sameSound (before, soundOf (p)));

        restoreHostState (p, blobOf (text));
        EXPECT_EQ (valueOf (p, "seed"), 99.0f);
        EXPECT_EQ (valueOf (p, "x"), 0.25f);
        // The other parameters of a restored project keep what the text gave them, and only the
        // bad ones fall back to their defaults.
        EXPECT_EQ (valueOf (p, "alien"), kav::Controls{}.alien);
        EXPECT_EQ (valueOf (p, "tempo"), kav::Controls{}.tempo);
        EXPECT_TRUE (p.soundChanged.load());
    }
}

TEST_F (SoundFiles, SixteenLevelsOfNestingLoadAndSeventeenAreRefused)
{
    // The sound itself is two levels deep; what lies deeper is ignored, up to the limit that keeps the reader's
    // recursion small, by either way in.
    const auto nested = [] (int levels)
    {
        // The PARAM elements sit at level two, and levels minus one nested elements take the
        // deepest one to level `levels`: for 17 that is 16 elements of type a, reaching depth 17.
        // The seed records the level count, so a successful load can be told apart from a fresh
        // instance.
        return "<KAVELUNE_V1><PARAM id=\"engine\" value=\"1\"/><PARAM id=\"seed\" value=\"" + std::to_string (levels) +
               "\"/>" + repeated ("<a>", levels - 1) + repeated ("</a>", levels - 1) + "</KAVELUNE_V1>";
    };
    for (const int levels : {2, 16, 17, 18})
    {
        SCOPED_TRACE (levels);
        const bool loads = levels <= 16;
        KaveluneProcessor viaFile, viaHost;
        EXPECT_EQ (viaFile.loadPatchFile (write ("nested.kavelune", nested (levels))), loads);
        restoreHostState (viaHost, blobOf (nested (levels)));
        for (auto* p : {&viaFile, &viaHost})
            EXPECT_EQ (valueOf (*p, "seed"), loads ? (float)levels : (float)kav::presetControls (48).seed);
    }
}

TEST_F (SoundFiles, SizeLimitIsExactlyOneMegabyte)
{
    KaveluneProcessor source;
    editedSound (source);
    const auto text = textOf (source);

    for (const int size : {1048576, 1048577})
    {
        SCOPED_TRACE (size);
        const bool fits = size <= 1048576;

        // Trailing white space after the sound: only the size can refuse it.
        KaveluneProcessor fromFile;
        const auto before = soundOf (fromFile);
        // Spaces pad the saved text to exactly `size` bytes. This assumes the saved text is
        // shorter than one megabyte.
        const auto padded = text + std::string ((size_t)size - text.size(), ' ');
        const auto file = write ("padded.kavelune", padded);
        ASSERT_EQ (file.getSize(), size);
        EXPECT_EQ (fromFile.loadPatchFile (file), fits);
        EXPECT_TRUE (sameSound (fits ? soundOf (source) : before, soundOf (fromFile)));

        KaveluneProcessor fromHost;
        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        // Zero bytes pad the blob after the state, so the host path is tested at the same two
        // sizes: 1048576 loads and 1048577 is refused.
        blob.setSize ((size_t)size, true);
        restoreHostState (fromHost, blob);
        EXPECT_TRUE (sameSound (fits ? soundOf (source) : before, soundOf (fromHost)));
    }
}

// A named pipe, a device or a folder is refused without being opened: opening a pipe would wait
// for a writer. Should the load wait after all, it is handed a good sound so that the test ends.
TEST_F (SoundFiles, OnlyARegularFileIsOpened)
{
    const auto good = soundText ({{"engine", "1"}, {"x", "0.2"}, {"seed", "99"}});
    const auto pipe = folder.getChildFile ("pipe.kavelune");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToPipe = folder.getChildFile ("link-to-pipe.kavelune");
    ASSERT_TRUE (pipe.createSymbolicLink (linkToPipe, false));

    KaveluneProcessor p;
    editedSound (p);
    const auto before = soundOf (p);

    for (const auto& target : {pipe, linkToPipe, juce::File ("/dev/null"), folder})
    {
        SCOPED_TRACE (target.getFullPathName());
        // The load runs on its own thread so that a load blocked on the pipe cannot hang the test.
        // The target is captured by value because the loop's temporary goes away.
        auto load = std::async (std::launch::async, [&p, target] { return p.loadPatchFile (target); });
        if (load.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the load is waiting for a writer";
            // Opening the write end with O_NONBLOCK fails at once unless some reader has the pipe
            // open, so this only writes when the load really is blocked on it.
            if (const int writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
            {
                EXPECT_EQ (::write (writer, good.data(), good.size()), (ssize_t)good.size());
                ::close (writer);
            }
        }
        // get also joins the thread. If the load was unblocked with the good sound it returns true
        // and this check fails.
        EXPECT_FALSE (load.get());
        EXPECT_TRUE (sameSound (before, soundOf (p)));
    }

    // A link to a sound file is as good as the file.
    const auto linkToSound = folder.getChildFile ("link.kavelune");
    ASSERT_TRUE (write ("sound.kavelune", good).createSymbolicLink (linkToSound, false));
    // A symbolic link is followed to a regular file and loads normally.
    EXPECT_TRUE (p.loadPatchFile (linkToSound));
    EXPECT_EQ (valueOf (p, "seed"), 99.0f);
}

// A stored number means its decimal value, however it is written, in a file and in the host state.
TEST_F (SoundFiles, NumbersMeanTheirDecimalValue)
{
    // Each case writes a number in an unusual form: long runs of zeros, huge or tiny exponents,
    // signs, or more digits than a float holds. It must read as the nearest float to its exact
    // decimal value, for example 900 threes after the point give 0.33333334f.
    const auto zeros = [] (int n) { return std::string ((size_t)n, '0'); };
    const struct
    {
        const char* id;
        std::string text;
        float expected;
    } cases[] = {
        {"x", "0.000000000000000000001e21", 1.0f},
        {"x", zeros (60) + ".25", 0.25f},
        {"x", "0." + zeros (300) + "375e300", 0.375f},
        {"x", "375" + zeros (400) + "e-403", 0.375f},
        {"x", "1" + zeros (500) + "e-500", 1.0f},
        {"x", "0." + std::string (900, '3'), 0.33333334f},
        {"x", "0.1234567890123456789012345678901234567890", 0.12345679f},
        {"x", "2.50000000000000000000000000000000000000001E-0001", 0.25f},
        {"x", "+.5e+0000", 0.5f},
        {"x", "6.25e-2", 0.0625f},
        {"x", "1e-400", 0.0f},
        {"x", "0." + zeros (400) + "1", 0.0f},
        {"seed", "0.0000000000000000000000000000004242e34", 4242.0f},
        {"seed", "00000000000000000000000000000000000065535", 65535.0f},
        {"tempo", "1.815e2", 181.5f},
    };

    for (const auto& c : cases)
    {
        // Shortens the trace, because some cases are hundreds of characters long.
        SCOPED_TRACE (c.text.substr (0, 60));
        const auto text = soundText ({{"engine", "1"}, {c.id, c.text.c_str()}});
        KaveluneProcessor fromFile, fromHost;
        ASSERT_TRUE (fromFile.loadPatchFile (write ("sound.kavelune", text)));
        restoreHostState (fromHost, blobOf (text));
        EXPECT_EQ (valueOf (fromFile, c.id), c.expected);
        EXPECT_EQ (valueOf (fromHost, c.id), c.expected);
    }
}

// The instrument writes no references; a file or host state with more than 10,000 is refused.
TEST_F (SoundFiles, ReferencesAreLimitedPerSound)
{
    for (const int references : {10000, 10001})
    {
        SCOPED_TRACE (references);
        // Split between the text and a value after it: the limit counts the whole sound.
        const int inValue = references / 2;
        // Each &#9; is a character reference for a tab. With 10001 references, 5001 lie between
        // the elements and 5000 trail the value of x; trailing white space does not stop the value
        // reading as 0.2.
        const auto text = "<KAVELUNE_V1><PARAM id=\"engine\" value=\"1\"/>" + repeated ("&#9;", references - inValue) +
                          "<PARAM id=\"x\" value=\"0.2" + repeated ("&#9;", inValue) + "\"/></KAVELUNE_V1>";
        const bool fits = references <= 10000;

        KaveluneProcessor fromFile, fromHost;
        const auto before = soundOf (fromFile);
        EXPECT_EQ (fromFile.loadPatchFile (write ("sound.kavelune", text)), fits);
        // 0.5 is x in a fresh instance, so a refused file leaves x where it was.
        EXPECT_EQ (valueOf (fromFile, "x"), fits ? 0.2f : 0.5f);
        restoreHostState (fromHost, blobOf (text));
        EXPECT_TRUE (sameSound (fits ? soundOf (fromFile) : before, soundOf (fromHost)));
    }
}

// The expected result of loading some entries: values lists only the parameters expected to differ
// from their table defaults.
struct Expected
{
    const char* what;
    Entries entries;
    std::map<std::string, float> values; // every parameter not named here is at its default
};

TEST_F (SoundFiles, ValuesAreLegalisedAndMissingOnesTakeTheirDefaults)
{
    // Values are clamped into range and snapped to their steps: seed 70000 becomes 65535, pattern
    // 99 becomes 24, chord 2.4 becomes 2. wobble's 0.9 has no expected value, so it must leave
    // every parameter at its default. White space around matter is tolerated. A text with no
    // engine entry is read as a legacy sound, with engine 0 and factory -1, whatever factory it
    // names.
    const Expected cases[] = {
        {"out of range and off the steps",
         {{"engine", "1"},
          {"x", "5"},
          {"y", "-3"},
          {"seed", "70000"},
          {"tempo", "100.04"},
          {"pattern", "99"},
          {"bendRange", "0"},
          {"chord", "2.4"},
          {"sync", "0.2"},
          {"matter", " +2.5e-1 "},
          {"wobble", "0.9"},
          {"g5", "0.125"}},
         {{"x", 1.0f},
          {"y", 0.0f},
          {"seed", 65535.0f},
          {"tempo", 100.0f},
          {"pattern", 24.0f},
          {"bendRange", 1.0f},
          {"chord", 2.0f},
          {"sync", 0.0f},
          {"matter", 0.25f},
          {"g5", 0.125f}}},
        {"seed and engine only", {{"seed", "777"}, {"engine", "1"}}, {{"seed", 777.0f}}},
        {"only a seed: a legacy sound", {{"seed", "777"}}, {{"seed", 777.0f}, {"engine", 0.0f}, {"factory", -1.0f}}},
        {"a legacy sound is never a factory sound",
         {{"factory", "12"}, {"alien", "0.9"}},
         {{"alien", 0.9f}, {"engine", 0.0f}, {"factory", -1.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = soundText (c.entries);
        KaveluneProcessor fromFile, fromHost;
        ASSERT_TRUE (fromFile.loadPatchFile (write ("sound.kavelune", text)));
        restoreHostState (fromHost, blobOf (text));

        for (const auto& spec : kav::parameterTable())
        {
            const auto named = c.values.find (spec.id);
            const float expected = named != c.values.end() ? named->second : spec.defaultValue;
            // FLOAT_EQ allows a few units of rounding in the last place. The host instance is
            // compared as a whole on the next line.
            EXPECT_FLOAT_EQ (valueOf (fromFile, spec.id.c_str()), expected) << spec.id;
        }
        EXPECT_TRUE (sameSound (soundOf (fromFile), soundOf (fromHost)));
    }
}

TEST (SoundName, FollowsEngineAndFactory)
{
    KaveluneProcessor p;
    // A fresh instance starts on this named factory sound. factory -1 names a captured sound, and
    // engine 0 a legacy one.
    EXPECT_EQ (p.soundName(), "Neural Acid");
    p.setPhysical ("factory", 95.0f, false);
    EXPECT_EQ (p.soundName(), "Event Spiral");
    p.setPhysical ("factory", -1.0f, false);
    EXPECT_EQ (p.soundName(), "Captured constellation");
    p.setPhysical ("engine", 0.0f, false);
    EXPECT_EQ (p.soundName(), "Legacy constellation");
}

TEST (Restore, SnapsTheEngineOnlyWhenNothingSounds)
{
    const struct
    {
        bool notifyHost;
        int voices;
        bool snaps;
    } cases[] = {{true, 0, true}, {true, 3, false}, {false, 0, true}, {false, 3, true}};

    KaveluneProcessor p;
    // The processor's own current state, so each restore changes no value and only the flags show
    // an effect.
    const auto tree = p.parameters.copyState();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "notifyHost " << c.notifyHost << ", voices " << c.voices);
        // Cleared before every case, so each case sees only its own restore's effect on the flag.
        p.soundChanged.store (false);
        p.activeVoices.store (c.voices);
        ASSERT_TRUE (p.restorePatch (tree, c.notifyHost));
        EXPECT_EQ (p.soundChanged.load(), c.snaps);
    }
}

TEST (Restore, ThePlayersRestoreTellsTheHostEveryValue)
{
    KaveluneProcessor p;
    Recorder host;
    p.addListener (&host);
    // The same sound again: only an explicit notification reaches the host.
    ASSERT_TRUE (p.restorePatch (p.parameters.copyState(), true));
    p.removeListener (&host);
    // Every parameter is reported even though none changed, together with one program-change
    // notice.
    EXPECT_EQ ((int)host.changed.size(), kav::numParameters);
    EXPECT_EQ (host.programChanges, 1);
}

TEST (Restore, AnLv2BuildTellsItsHostEveryRestoredValue)
{
    // Only an LV2 host depends on being told; the VST3 wrapper reads every value back after a restore itself.
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool everyValue;
    } builds[] = {{juce::AudioProcessor::wrapperType_LV2, true}, {juce::AudioProcessor::wrapperType_VST3, false}};
    for (const auto& build : builds)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (build.wrapper));
        // The wrapper type is global state for the next instance created. It is reset straight
        // away so that later tests get a plain processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (build.wrapper);
        KaveluneProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (p.wrapperType, build.wrapper);
        juce::MemoryBlock blob;
        p.getStateInformation (blob);

        // The same sound again: nothing changes, so only an announcement reaches the host.
        Recorder host;
        p.addListener (&host);
        restoreHostState (p, blob);
        p.removeListener (&host);
        EXPECT_EQ ((int)host.changed.size(), build.everyValue ? kav::numParameters : 0);
        // A host's own restore is not announced back to it as a program change.
        EXPECT_EQ (host.programChanges, 0);
        EXPECT_TRUE (p.soundChanged.load());
        EXPECT_FALSE (p.modified.load());
    }
}

TEST (Capture, MovesToANewNeighbourhoodAroundTheSameSound)
{
    const struct
    {
        int seed, newSeed;
    } cases[] = {{1, 7920}, {65535, 7919}, {300, 8219}, {57617, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        KaveluneProcessor p;
        p.loadFactoryPreset (10, false);
        p.setPhysical ("seed", (float)c.seed, false);
        p.setPhysical ("x", 0.7f, false);
        Recorder host;
        p.addListener (&host);
        ASSERT_TRUE (p.captureSound());
        p.removeListener (&host);

        EXPECT_EQ (valueOf (p, "seed"), (float)c.newSeed);
        EXPECT_EQ (valueOf (p, "x"), 0.5f);
        EXPECT_EQ (valueOf (p, "y"), 0.5f);
        EXPECT_EQ (valueOf (p, "factory"), -1.0f);
        EXPECT_EQ (p.soundName(), "Captured constellation");
        // A capture is announced to the host as one program change.
        EXPECT_EQ (host.programChanges, 1);

        // Each write is a gesture of its own, and nothing else is touched.
        auto written = indicesOf ({"x", "y", "factory", "seed", "matter", "alien", "weird", "resonator", "shatter",
                                   "space", "halo", "vibrato"});
        // The 24 gene parameters g0 to g23 are written as well.
        for (int k = 0; k < 24; ++k)
            written.merge (indicesOf ({"g" + juce::String (k)}));
        EXPECT_EQ (host.gestureBegun, written);
        EXPECT_EQ (host.gestureEnded, written);
        // A change reported for any parameter outside the written set fails with that parameter's
        // id.
        for (const int i : host.changed)
            EXPECT_EQ (written.count (i), 1u) << kav::parameterTable()[(size_t)i].id;
    }
}

TEST (Capture, KeepsWhatWasHeardWithTheWheelsBent)
{
    KaveluneProcessor p;
    p.loadFactoryPreset (30, false);
    p.setPhysical ("x", 0.6f, false);
    p.setPhysical ("y", 0.3f, false);
    p.setPhysical ("weird", 0.4f, false);
    // Both routes send the wheels into the sound, so bending them changes the genome; the next
    // lines check that this holds.
    p.setPhysical ("pitchRoute", 1.0f, false); // "Galaxy X"
    p.setPhysical ("modRoute", 5.0f, false);   // "FX Flood"
    p.pitchWheel.store (0.5f);
    p.modWheel.store (0.6f);

    // Unless the wheels bend the sound, there is nothing to keep.
    const auto heard = kav::applyWheels (p.controls(), 0.5f, 0.6f);
    // Guards the test: if the bent wheels left the genome unchanged, the capture would have
    // nothing to keep.
    ASSERT_NE (kav::genome (heard), kav::genome (p.controls()));

    ASSERT_TRUE (p.captureSound());
    // The capture leaves both wheels at rest and asks for a reset.
    EXPECT_EQ (p.pitchWheel.load(), 0.0f);
    EXPECT_EQ (p.modWheel.load(), 0.0f);
    EXPECT_TRUE (p.resetRequested.load());

    // With the wheels at rest the sound is the one heard before: the heard record with its genome as the core,
    // the star back at the centre and a new neighbourhood.
    const auto now = p.controls();
    EXPECT_EQ (kav::genome (now), kav::genome (heard));
    // The expected result is the controls as heard with the wheels bent, with that genome as the
    // genes, the star back at the centre and whatever new seed the capture chose.
    auto expected = heard;
    expected.genes = kav::genome (heard);
    expected.x = 0.5f;
    expected.y = 0.5f;
    expected.seed = now.seed;
    test::expectSameControls (expected, now);
}

TEST (Capture, RefusedOnALegacySound)
{
    KaveluneProcessor p;
    // A sound restored from text with only a seed is a legacy sound; false keeps the host out of
    // it.
    ASSERT_TRUE (p.restorePatch (juce::ValueTree::fromXml (juce::String (soundText ({{"seed", "4"}}))), false));
    p.pitchWheel.store (0.3f);
    const auto before = soundOf (p);
    EXPECT_FALSE (p.captureSound());
    EXPECT_TRUE (sameSound (before, soundOf (p)));
    // The refused capture leaves the wheel where it was and asks for no reset.
    EXPECT_EQ (p.pitchWheel.load(), 0.3f);
    EXPECT_FALSE (p.resetRequested.load());
}

// The system generator cannot be seeded, but a copy tells its next draw.
int nextDraw()
{
    // A copy of the system generator gives the same next value as the generator itself, without
    // using it up.
    auto probe = juce::Random::getSystemRandom();
    // The result lies in 1 to 65535.
    return probe.nextInt (65535) + 1;
}

TEST (NewStars, NeverKeepsTheSeed)
{
    const struct
    {
        const char* what;
        bool drawEqualsSeed, drawIsTop;
    } cases[] = {
        {"a fresh draw is taken", false, false},
        {"a draw equal to the seed moves one up", true, false},
        {"a draw equal to seed 65535 wraps to 1", true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KaveluneProcessor p;
        // Keeps drawing from the system generator until its next draw would be 65535. This takes
        // about 65535 draws on average.
        if (c.drawIsTop)
            while (nextDraw() != 65535)
                juce::Random::getSystemRandom().nextInt();
        const int draw = nextDraw();
        // Outside the wrap case a draw of 65535 would make draw + 1 exceed the seed range, so such
        // a draw stops the case.
        ASSERT_LT (draw, 65535 + (c.drawIsTop ? 1 : 0));
        // With a draw of 500 the cases are: seed 501 gives 500; seed 500 gives 501; and with a
        // draw of 65535, seed 65535 gives 1.
        const int seed = c.drawEqualsSeed ? draw : draw + 1;
        const int newSeed = !c.drawEqualsSeed ? draw : (c.drawIsTop ? 1 : draw + 1);

        p.setPhysical ("seed", (float)seed, false);
        // Cleared so that newBranches must set the unsaved mark itself.
        p.modified.store (false);
        auto expected = soundOf (p);
        // Only the seed is expected to change.
        expected[(size_t)*indicesOf ({"seed"}).begin()] = (float)newSeed;
        Recorder host;
        p.addListener (&host);
        // The prediction holds only if nothing else draws from the system generator between the
        // probe and this call.
        p.newBranches();
        p.removeListener (&host);

        EXPECT_TRUE (sameSound (expected, soundOf (p)));
        EXPECT_TRUE (p.modified.load());
        // Only the seed is touched, and its write is wrapped in a gesture.
        EXPECT_EQ (host.gestureBegun, indicesOf ({"seed"}));
        EXPECT_EQ (host.gestureEnded, indicesOf ({"seed"}));
    }
}

TEST (NewStars, OnALegacySoundFirstLoadsFactorySound48)
{
    KaveluneProcessor p;
    ASSERT_TRUE (p.restorePatch (juce::ValueTree::fromXml (juce::String (soundText ({{"seed", "4"}}))), false));
    p.newBranches();
    const auto c = p.controls();
    const auto factory = kav::presetControls (48);
    EXPECT_EQ (c.engine, 1);
    EXPECT_EQ (valueOf (p, "factory"), 48.0f);
    EXPECT_EQ (c.genes, factory.genes);
    // The genes come from factory sound 48, but the seed is a new one.
    EXPECT_NE (c.seed, factory.seed);
    EXPECT_EQ (p.soundName(), juce::String (kav::presets[48].name));
}

TEST (Undo, SwapsWithTheSnapshotSoUndoingAgainRedoes)
{
    KaveluneProcessor p;
    SoundUndo undo;
    const auto initial = soundOf (p);
    // Before any snapshot there is nothing to undo, and a failed undo changes nothing.
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.undo (p));
    EXPECT_TRUE (sameSound (initial, soundOf (p)));

    p.loadFactoryPreset (5, false);
    const auto before = soundOf (p);
    const bool beforeModified = p.modified.load();
    // Taken before the capture, so the first undo brings back the preset as it was loaded.
    undo.snapshot (p);
    ASSERT_TRUE (p.captureSound());
    const auto after = soundOf (p);
    const bool afterModified = p.modified.load();
    ASSERT_FALSE (sameSound (before, after));

    // Each swap brings back the sound with its own unsaved mark.
    const std::pair<const Sound*, bool> expected[] = {
        {&before, beforeModified}, {&after, afterModified}, {&before, beforeModified}};
    for (const auto& [sound, modified] : expected)
    {
        // Cleared before each swap, so every undo must snap the engine again.
        p.soundChanged.store (false);
        ASSERT_TRUE (undo.canUndo());
        EXPECT_TRUE (undo.undo (p));
        EXPECT_TRUE (sameSound (*sound, soundOf (p)));
        EXPECT_TRUE (p.soundChanged.load());
        EXPECT_EQ (p.modified.load(), modified);
    }
}

TEST_F (SoundFiles, AFailedSaveLeavesEverythingAsItWas)
{
    KaveluneProcessor good, other;
    good.loadFactoryPreset (3, false);
    other.loadFactoryPreset (60, false);
    const auto goodFile = folder.getChildFile ("good.kavelune");
    ASSERT_TRUE (good.savePatchFile (goodFile));
    const auto goodText = goodFile.loadFileAsString();
    const auto emptyFolder = folder.getChildFile ("empty.kavelune");
    ASSERT_TRUE (emptyFolder.createDirectory());
    const auto layout = listing();

    // The targets are an existing folder named like a sound, the test folder itself, a path whose
    // parent folder does not exist, and an empty file. Each save must fail without leaving a
    // temporary file behind or touching the good file.
    for (const auto& target :
         {emptyFolder, folder, folder.getChildFile ("missing").getChildFile ("sound.kavelune"), juce::File()})
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_FALSE (other.savePatchFile (target));
        EXPECT_EQ (listing(), layout);
        EXPECT_TRUE (emptyFolder.isDirectory());
        EXPECT_EQ (goodFile.loadFileAsString(), goodText);
    }

    // A good save replaces the old file and leaves nothing else behind.
    ASSERT_TRUE (other.savePatchFile (goodFile));
    EXPECT_EQ (listing(), layout);
    ASSERT_TRUE (good.loadPatchFile (goodFile));
    EXPECT_TRUE (sameSound (soundOf (other), soundOf (good)));
}
} // namespace
