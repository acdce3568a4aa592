/*
 * Drives the preset browser inside a headless editor window with real clicks, checking favourites
 * end to end. Before each test the fixture sets up a test::ScopedDataHome, writes two user sounds
 * (one in a subfolder) and rescans the browser. Its helpers find rows by tooltip, click a row's
 * heart at a fixed offset from the row's right edge, select categories by their visible text, and
 * list the rows shown. The tests check that hearts mark without loading, that the favourites
 * category lists the marks and shares them with other instances, that the previous and next
 * buttons step through the narrowed list, and that a broken file shows nothing and stays
 * unchanged.
 */
#include "tests/common/EditorTesting.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using test::buttonCalled;
using test::childNamed;
using test::raw;

struct Favourites : testing::Test
{
    Favourites()
    {
        // One sound sits at the top of the sounds folder and one in "pads", so the file must keep
        // relative paths.
        for (auto* s : {"Night Drive.kavelune", "pads/Deep Pad.kavelune"})
        {
            const auto file = data.sounds().getChildFile (s);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<KAVELUNE_V1><PARAM id=\"engine\" value=\"1\"/></KAVELUNE_V1>");
        }
        // The rescan makes the browser pick up the files just written.
        browser().rescan();
    }

    // Members are built in declaration order, so the data home exists before the processor and
    // editor are made.
    test::ScopedDataHome data;
    KaveluneProcessor processor;
    Editor editor{processor};
    test::HeadlessWindow window{editor};

    PresetBrowser& browser() { return *childNamed<PresetBrowser> (editor, "presetBrowser"); }
    juce::File file() const { return data.folder.getChildFile ("kavelune/favourites.txt"); }

    // Rows are matched by tooltip text, which these tests treat as the shown sound name; -1 means
    // no row has it.
    int rowOf (const juce::String& name)
    {
        auto& b = browser();
        for (int r = 0; r < b.getNumRows(); ++r)
            if (b.getTooltipForRow (r) == name)
                return r;
        return -1;
    }

    // A click on the heart of the row showing `name`.
    void heart (const juce::String& name)
    {
        auto& list = browser().list;
        const int r = rowOf (name);
        ASSERT_GE (r, 0) << name;
        // Scrolling first makes the row visible, so it has a component at the spot computed below.
        list.scrollToEnsureRowIsOnscreen (r);
        const auto row = list.getRowPosition (r, true);
        // The heart is expected 17 pixels in from the row's right edge and 17 down from its top;
        // the assertion after this fails if it moves.
        const juce::Point<int> spot (row.getRight() - 17, row.getY() + 17);
        ASSERT_EQ (list.getComponentAt (spot)->getName(), "favouriteHeart");
        // The spot is converted from list coordinates into the editor's, which the window click
        // expects.
        window.click (editor.getLocalPoint (&list, spot));
    }

    void category (const juce::String& text)
    {
        auto& box = browser().categoryBox;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
    }

    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        for (int r = 0; r < browser().getNumRows(); ++r)
            names.push_back (browser().getTooltipForRow (r).toStdString());
        return names;
    }
};

TEST_F (Favourites, TheHeartMarksAndTheCategoryShowsThem)
{
    category ("Favourites");
    EXPECT_TRUE (listed().empty());
    category ("All constellations");

    const float loaded = raw (processor, "factory");
    // The marking order is the user sound in "pads", factory sound 70, factory sound 3, then the
    // user sound at the top.
    for (auto* name : {"Deep Pad", kav::presets[70].name, kav::presets[3].name, "Night Drive"})
        heart (name);
    // A heart marks the sound without loading it.
    EXPECT_EQ (raw (processor, "factory"), loaded);
    // The file stores user sounds as relative paths with the extension and factory sounds by name
    // alone, in marking order.
    EXPECT_EQ (file().loadFileAsString(), juce::String ("pads/Deep Pad.kavelune\n") + kav::presets[70].name + "\n" +
                                              kav::presets[3].name + "\nNight Drive.kavelune\n");

    category ("Favourites");
    // The category shows them in a different order from the file: factory sound 3 before 70, then
    // the user sounds.
    const std::vector<std::string> favourites{kav::presets[3].name, kav::presets[70].name, "Deep Pad", "Night Drive"};
    EXPECT_EQ (listed(), favourites);

    // Unmarked here, a sound leaves the list; the file keeps the rest.
    heart (kav::presets[70].name);
    EXPECT_EQ (listed(), (std::vector<std::string>{kav::presets[3].name, "Deep Pad", "Night Drive"}));

    // Every instance shares them.
    KaveluneProcessor other;
    // A separate browser on a separate processor reads the same file, which is how marks are
    // shared between instances.
    PresetBrowser elsewhere (other);
    EXPECT_EQ (elsewhere.favourites.list(),
               (std::vector<std::string>{"pads/Deep Pad.kavelune", kav::presets[3].name, "Night Drive.kavelune"}));
}

TEST_F (Favourites, PreviousAndNextStepThroughTheNarrowedList)
{
    // The sounds are marked out of order, yet ">" still steps through them as 10, 40, 80, then the
    // user sound.
    for (int n : {80, 10, 40})
        heart (kav::presets[(size_t)n].name);
    heart ("Night Drive");
    category ("Favourites");

    auto& next = *buttonCalled (editor, ">");
    auto& previous = *buttonCalled (editor, "<");
    const auto step = [this] (juce::Button& b)
    {
        window.clickOn (b);
        // The editor's timer is run by hand, so whatever it does after a click happens before the
        // name is read.
        editor.timerCallback();
        return processor.soundName().toStdString();
    };
    // The loaded sound (48) is not a favourite: ">" starts at the top, "<" at the bottom.
    EXPECT_EQ (step (next), kav::presets[10].name);
    EXPECT_EQ (step (next), kav::presets[40].name);
    EXPECT_EQ (step (next), kav::presets[80].name);
    EXPECT_EQ (step (next), "Night Drive");
    // Stepping past the last favourite wraps to the first, and "<" from the first wraps to the
    // last.
    EXPECT_EQ (step (next), kav::presets[10].name);
    EXPECT_EQ (step (previous), "Night Drive");
    EXPECT_EQ (step (previous), kav::presets[80].name);

    // A category narrows too; with no filter they step through the factory sounds.
    category ("Acid");
    // With "Acid" selected, ">" from sound 63 lands on 48. Back under all sounds, ">" from 48 goes
    // to the next index, 49.
    processor.loadFactoryPreset (63, true);
    editor.timerCallback();
    EXPECT_EQ (step (next), kav::presets[48].name);
    category ("All constellations");
    EXPECT_EQ (step (next), kav::presets[49].name);
}

TEST_F (Favourites, ABrokenFileShowsNoFavouritesAndKeepsItsContent)
{
    file().getParentDirectory().createDirectory();
    // These are 14 bytes: the 12 characters of text, a NUL and 0xff. The length is given so the
    // NUL is kept.
    const juce::MemoryBlock damaged ("Neural Acid\n\0\xff", 14);
    file().replaceWithData (damaged.getData(), damaged.getSize());
    // The rescan makes the browser read the broken file.
    browser().rescan();
    category ("Favourites");
    EXPECT_TRUE (listed().empty());
    juce::MemoryBlock still;
    file().loadFileAsData (still);
    EXPECT_EQ (still, damaged);
}
} // namespace
