/*
 * Checks how the current sound's name is shown and kept: in the header label, in the preset
 * browser's lit row, and in the processor's soundName, with " *" marking unsaved changes. The
 * Names fixture gives each test its own data home with a sounds folder, a processor and an editor,
 * plus helpers that save, pick and read back names. The steps run in order against one editor, so
 * each expected header depends on what earlier steps left. Host-state blobs are saved and restored
 * to check that the name travels with the project and that only acceptable names are kept.
 */
#include "tests/common/EditorTesting.h"
#include "editor/PluginEditor.h"
#include "genome/Presets.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
using test::buttonCalled;
using test::childNamed;
using test::setPlain;

// Name of factory preset n, read straight from the preset table; n must be a valid index.
juce::String factoryName (int n) { return kav::presets[(size_t)n].name; }

juce::MemoryBlock hostState (KaveluneProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// The blob's size is passed as int, the type setStateInformation takes.
void restore (KaveluneProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int)blob.getSize());
}

struct Names : testing::Test
{
    // The sounds folder is created up front so that saves and the browser's scan have a folder to
    // write to and read from.
    Names() { EXPECT_TRUE (data.sounds().createDirectory()); }

    // Declared before the processor and editor, so the data home exists before they are built and
    // is removed only after they are destroyed.
    test::ScopedDataHome data;
    KaveluneProcessor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    juce::File soundFile (const juce::String& name) { return data.sounds().getChildFile (name + ".kavelune"); }
    PresetBrowser& browser() { return *childNamed<PresetBrowser> (*editor, "presetBrowser"); }
    juce::Button& button (const char* caption) { return *buttonCalled (*editor, caption); }

    // The sound's name in the header: the one label in its large font.
    juce::Label& headerLabel()
    {
        // Searches only the editor's direct children for a label in the 22-point font, and throws
        // if there is none.
        for (auto* c : editor->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getFont().getHeight() == 22.0f)
                return *label;
        throw std::runtime_error ("no header");
    }

    // What the header shows after the window's next tick.
    juce::String header()
    {
        // The header changes on the editor's tick, so one tick runs before the text is read.
        editor->timerCallback();
        return headerLabel().getText();
    }

    // The sound the list shows lit: a factory sound's name, or an own sound's.
    juce::String litRow()
    {
        const int row = browser().list.getSelectedRow();
        // A row's tooltip holds the sound's name; "(none)" stands for no selected row.
        return row < 0 ? juce::String ("(none)") : browser().getTooltipForRow (row);
    }

    void pickOwn (const juce::String& name)
    {
        auto& b = browser();
        // Switches synchronously to the own-sounds category, so the rows list own sounds before
        // the search.
        b.categoryBox.setSelectedId (PresetBrowser::mySoundsId, juce::sendNotificationSync);
        for (int r = 0; r < b.getNumRows(); ++r)
            if (b.getTooltipForRow (r) == name)
            {
                b.list.scrollToEnsureRowIsOnscreen (r);
                // Clicks the row's component, so the pick goes through the same path as a player's
                // click.
                test::click (*b.list.getComponentAt (b.list.getRowPosition (r, true).getCentre()));
                return;
            }
        ADD_FAILURE() << name << " is not listed";
    }
};

TEST_F (Names, OwnSoundsGoByTheirFileNamesAndEveryOtherSoundAsBefore)
{
    const struct
    {
        const char* what;
        std::function<void()> action;
        juce::String header, lit;
    } steps[] = {
        {"a new instance", [] {}, factoryName (48), factoryName (48)},
        {"a change", [&] { setPlain (processor, "alien", 0.8f); }, factoryName (48) + " *", factoryName (48)},
        {"SAVE",
         [&]
         {
             ASSERT_TRUE (processor.savePatchFile (soundFile ("Night Drive Lead")));
             browser().rescan();
         },
         "Night Drive Lead", "Night Drive Lead"},
        {"a change", [&] { setPlain (processor, "halo", 0.3f); }, "Night Drive Lead *", "Night Drive Lead"},
        {">", [&] { test::click (button (">")); }, factoryName (49), factoryName (49)},
        {"a pick under My sounds", [&] { pickOwn ("Night Drive Lead"); }, "Night Drive Lead", "Night Drive Lead"},
        // UNDO brings back the mark of changes not saved with the sound it restores.
        {"a change", [&] { setPlain (processor, "halo", 0.6f); }, "Night Drive Lead *", "Night Drive Lead"},
        {"NEW STARS", [&] { test::click (button ("NEW STARS")); }, "Night Drive Lead *", "Night Drive Lead"},
        {"UNDO", [&] { test::click (button ("UNDO")); }, "Night Drive Lead *", "Night Drive Lead"},
        {"LOAD", [&] { ASSERT_TRUE (processor.loadPatchFile (soundFile ("Night Drive Lead"))); }, "Night Drive Lead",
         "Night Drive Lead"},
        {"NEW STARS", [&] { test::click (button ("NEW STARS")); }, "Night Drive Lead *", "Night Drive Lead"},
        {"UNDO", [&] { test::click (button ("UNDO")); }, "Night Drive Lead", "Night Drive Lead"},
        {"CAPTURE", [&] { test::click (button ("CAPTURE")); }, "Captured constellation *", "(none)"},
        {"UNDO", [&] { test::click (button ("UNDO")); }, "Night Drive Lead", "Night Drive Lead"},
        {"a factory sound saved under a name of its own",
         [&]
         {
             // Preset 20 is saved as an own sound, then preset 70 is loaded, so the pick must
             // really switch back to the saved sound.
             processor.loadFactoryPreset (20, true);
             ASSERT_TRUE (processor.savePatchFile (soundFile ("My Acid Discovery")));
             processor.loadFactoryPreset (70, true);
             browser().rescan();
             pickOwn ("My Acid Discovery");
         },
         "My Acid Discovery", "My Acid Discovery"},
        {"a program change from the host",
         [&]
         {
             processor.setCurrentProgram (5);
             browser().categoryBox.setSelectedId (1, juce::sendNotificationSync);
         },
         factoryName (5), factoryName (5)},
        {"a file loaded from elsewhere",
         [&]
         {
             // A name longer than the header can show; the final tooltip check relies on this step
             // coming last.
             const auto elsewhere = data.folder.getChildFile ("A very long name that no header could ever show in "
                                                              "full.kavelune");
             ASSERT_TRUE (soundFile ("Night Drive Lead").copyFileTo (elsewhere));
             ASSERT_TRUE (processor.loadPatchFile (elsewhere));
         },
         "A very long name that no header could ever show in full", "(none)"},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.action();
        EXPECT_EQ (header(), s.header);
        EXPECT_EQ (litRow(), s.lit);
        // Keeps the processor's own name and modified flag in step with what the header shows.
        EXPECT_EQ (processor.soundName() + (processor.modified.load() ? " *" : ""), s.header);
    }

    // The full name is the header's tooltip.
    EXPECT_EQ (headerLabel().getTooltip(), "A very long name that no header could ever show in full");
}

// The name must survive in the host's state blob, while the sound file itself carries no name
// attribute.
TEST_F (Names, TheNameTravelsWithTheHostStateAndNotWithTheFile)
{
    ASSERT_TRUE (processor.savePatchFile (soundFile ("Night Drive Lead")));
    setPlain (processor, "halo", 0.3f);
    const auto blob = hostState (processor);

    // Sound files stay as they were: their name is their file name.
    const auto xml = juce::XmlDocument::parse (soundFile ("Night Drive Lead"));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("name"));

    // The project reopens with the name, and the window that opens lights its row.
    KaveluneProcessor reopened;
    restore (reopened, blob);
    EXPECT_EQ (reopened.soundName(), "Night Drive Lead");
    // Restoring a state must not mark the sound as changed, even though a change was made before
    // the blob was taken.
    EXPECT_FALSE (reopened.modified.load());
    Editor window (reopened);
    auto& list = childNamed<PresetBrowser> (window, "presetBrowser")->list;
    EXPECT_EQ (childNamed<PresetBrowser> (window, "presetBrowser")->getTooltipForRow (list.getSelectedRow()),
               "Night Drive Lead");

    // A state from before names were kept restores as it always did.
    KaveluneProcessor older;
    // A factory preset loaded this way leaves a state with no own name. It is restored onto a
    // processor that had one, which must fall back to the factory name.
    older.loadFactoryPreset (12, false);
    restore (reopened, hostState (older));
    EXPECT_EQ (reopened.soundName(), factoryName (12));
    // The restored state must equal the older blob exactly, so no name attribute is added on the
    // way through.
    EXPECT_EQ (hostState (reopened), hostState (older));
}

TEST (OwnSoundName, OnlyOneLineOfTextOfAFileNamesLengthNamesASound)
{
    KaveluneProcessor source;
    source.loadFactoryPreset (30, false);
    setPlain (source, "x", 0.7f);
    const auto state = source.parameters.copyState();

    // 255 characters are kept and 256 are not. Empty, blank, multi-line, tab-containing and
    // control-character names are dropped, and the factory name is used instead.
    const std::pair<juce::String, bool> names[] = {
        {"Glass Rain II", true},
        {juce::String::repeatedString ("n", 255), true},
        {juce::String::repeatedString ("n", 256), false},
        {"", false},
        {"   ", false},
        {"two\nlines", false},
        {"tab\there", false},
        {juce::String::charToString (0x7f) + "x", false},
    };
    for (const auto& [name, kept] : names)
    {
        SCOPED_TRACE (name.quoted().toStdString());
        auto xml = state.createXml();
        xml->setAttribute ("name", name);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

        KaveluneProcessor target;
        restore (target, blob);
        // The sound itself comes back all the same.
        EXPECT_EQ (target.parameters.getRawParameterValue ("x")->load(), 0.7f);
        EXPECT_EQ (target.soundName(), kept ? name : factoryName (30));
    }
}
} // namespace
