/*
 * Tests the preset browser's filtering, selection and picking, and the scan that finds the
 * player's own sound files. The Browser and OwnSounds fixtures each build a fresh processor and
 * browser and record what the browser passes to its onPick and onPickFile callbacks. Searches set
 * the box's text with a notification and then deliver the queued messages, so the browser has
 * refiltered before anything is checked. Own sounds appear only after rescan() and occupy the rows
 * after the 96 factory rows, so own row k is list row 96 + k.
 */
#include "tests/common/EditorTesting.h"
#include "editor/CosmicLook.h"
#include "editor/PresetBrowser.h"
#include "editor/UserSounds.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
using test::setPlain;

// Both ends are included, so range (48, 63) gives 16 numbers; last must be at least first - 1,
// which gives an empty vector.
std::vector<int> range (int first, int last)
{
    std::vector<int> v ((size_t)(last - first + 1));
    std::iota (v.begin(), v.end(), first);
    return v;
}

// The count under the list: "1 SOUND", "2 SOUNDS", of the 96 factory sounds.
juce::String countText (size_t n)
{
    // Only exactly one takes the singular, so zero reads "0 SOUNDS"; the factory total is fixed at
    // 96 whatever n is.
    return juce::String ((int)n) + (n == 1 ? " SOUND" : " SOUNDS") + "   /   96 FACTORY";
}

// a is taken by value, so the caller's vector is untouched and b's values follow a's in order.
std::vector<int> join (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// picks counts onPick calls and lastPick keeps the last number passed, staying -1 until a pick
// happens.
struct Browser : ::testing::Test
{
    KaveluneProcessor processor;
    PresetBrowser browser{processor};
    int picks = 0;
    int lastPick = -1;

    void SetUp() override
    {
        // The list needs a size before any lookup, because row positions and the components found
        // under them come from the laid-out list.
        browser.setSize (220, 636);
        browser.onPick = [this] (int n)
        {
            ++picks;
            lastPick = n;
        };
    }

    void search (const juce::String& q)
    {
        // The text-change notification is asynchronous, so without delivering messages the rows
        // would still show the previous filter.
        browser.searchBox.setText (q, true);
        test::deliverMessages();
    }

    // The list's own component that draws row `r` and takes its clicks.
    juce::Component* rowComponent (int r)
    {
        // Row r must already be on screen, since nothing scrolls here. The lookup returns null
        // when the point hits the list itself or another row's component.
        const auto at = browser.list.getRowPosition (r, true).getCentre();
        auto* c = browser.list.getComponentAt (at);
        return c != nullptr && c != &browser.list && browser.list.getRowNumberOfComponent (c) == r ? c : nullptr;
    }
};

// categoryId is the category box's item id and sounds the factory numbers expected, in order. Id 1
// lists all 96, id 2 sounds 0..5, id 10 sounds 48..63, id 12 sounds 80..95.
struct FilterCase
{
    const char* query;
    int categoryId;
    std::vector<int> sounds;
};

struct BrowserFilter : Browser, ::testing::WithParamInterface<FilterCase>
{
};

TEST_P (BrowserFilter, ListsTheMatchingSoundsInOrder)
{
    const auto& c = GetParam();
    browser.categoryBox.setSelectedId (c.categoryId, juce::sendNotificationSync);
    search (c.query);

    // The browser's rows, the model's row count and the count label must all agree.
    EXPECT_EQ (browser.rows, c.sounds);
    EXPECT_EQ (browser.list.getModel()->getNumRows(), (int)c.sounds.size());
    EXPECT_EQ (browser.countLabel.getText(), countText (c.sounds.size()));
}

// A query is trimmed and matched ignoring case, so "  GLASS " equals "glass" and "   " equals no
// query. Every word must match, so "Venom 303" keeps only 50 of the two "303" sounds. Category and
// query combine: "loop" in id 10 keeps 56..63, and "303" in id 2 keeps nothing.
INSTANTIATE_TEST_SUITE_P (Queries, BrowserFilter,
                          ::testing::Values (FilterCase{"", 1, range (0, 95)}, FilterCase{"", 10, range (48, 63)},
                                             FilterCase{"", 2, range (0, 5)}, FilterCase{"", 12, range (80, 95)},
                                             FilterCase{"303", 1, {50, 56}}, FilterCase{"Venom 303", 1, {50}},
                                             FilterCase{"glass", 1, join (range (6, 11), {26, 66})},
                                             FilterCase{"  GLASS ", 1, join (range (6, 11), {26, 66})},
                                             FilterCase{"acid", 1, join (range (48, 63), {76})},
                                             FilterCase{"   ", 1, range (0, 95)},
                                             FilterCase{"loop", 10, range (56, 63)}, FilterCase{"303", 2, {}},
                                             FilterCase{"no such sound", 1, {}}));

TEST_F (Browser, StartsWithEveryFactorySoundAndTheLoadedOneSelected)
{
    EXPECT_EQ (browser.rows, range (0, 95));
    EXPECT_EQ (browser.countLabel.getText(), "96 SOUNDS   /   96 FACTORY");
    // Unfiltered, a row's index equals its sound number, so the loaded sound 48 is row 48.
    EXPECT_EQ (browser.list.getSelectedRow(), 48);
    EXPECT_EQ (browser.list.getNumSelectedRows(), 1);
}

// sync selects by position in the filtered rows: with "303" the rows are {50, 56}, so loaded sound
// 56 is row 1. It never calls onPick, which the final check confirms.
TEST_F (Browser, SyncFollowsTheLoadedSoundWithoutPickingIt)
{
    processor.loadFactoryPreset (7, true);
    browser.sync();
    EXPECT_EQ (browser.list.getSelectedRow(), 7);

    search ("303");
    processor.loadFactoryPreset (56, true);
    browser.sync();
    EXPECT_EQ (browser.list.getSelectedRow(), 1);

    // Filtered out: nothing is selected.
    processor.loadFactoryPreset (3, true);
    browser.sync();
    EXPECT_EQ (browser.list.getNumSelectedRows(), 0);

    // A captured sound belongs to no factory entry.
    search ("");
    // Clearing the search reselects the loaded sound, 3, in the full list.
    EXPECT_EQ (browser.list.getSelectedRow(), 3);
    setPlain (processor, "factory", -1.0f);
    browser.sync();
    EXPECT_EQ (browser.list.getNumSelectedRows(), 0);

    EXPECT_EQ (picks, 0);
}

TEST_F (Browser, AQueryThatMatchesNothingLeavesNoSelection)
{
    search ("zzzz");
    EXPECT_EQ (browser.list.getNumSelectedRows(), 0);
    EXPECT_EQ (browser.countLabel.getText(), "0 SOUNDS   /   96 FACTORY");
    EXPECT_EQ (picks, 0);
}

// More than 40 differing pixels in the list's top 49 pixels means something was drawn there
// although there are no rows.
TEST_F (Browser, AnEmptyListSaysSoAndTheSearchClearsWithItsButtonOrEscape)
{
    // What the list's first row shows, in pixels that are not the panel's, drawn in the window's look (a list
    // without a background of its own).
    CosmicLook look;
    // The look is removed at the end because it is a local that dies before the browser, which
    // belongs to the fixture.
    browser.setLookAndFeel (&look);
    const auto inkAtTheTopOfTheList = [&]
    {
        const auto image = browser.createComponentSnapshot (browser.getLocalBounds());
        const auto area = browser.list.getBounds().withHeight (49);
        int ink = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ink += image.getPixelAt (x, y) != juce::Colour (0xFF101725) ? 1 : 0;
        return ink;
    };
    int done = 0;
    browser.onSearchDone = [&] { ++done; };
    const auto escape = [&]
    {
        browser.searchBox.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        test::deliverMessages();
    };

    EXPECT_FALSE (browser.clearButton.isVisible());
    search ("zzzz");
    // The clear button shows only while the box holds text.
    ASSERT_EQ (browser.getNumRows(), 0);
    EXPECT_GT (inkAtTheTopOfTheList(), 40) << "the list says \"" << PresetBrowser::noMatchText << "\"";
    EXPECT_TRUE (browser.clearButton.isVisible());

    test::click (browser.clearButton);
    EXPECT_EQ (browser.searchBox.getText(), "");
    EXPECT_EQ (browser.getNumRows(), 96);
    EXPECT_FALSE (browser.clearButton.isVisible());

    // One Escape empties a search and tells the window the player is done with it.
    search ("glass");
    // Escape calls onSearchDone even when the box is already empty, so the second press counts
    // too.
    escape();
    EXPECT_EQ (browser.searchBox.getText(), "");
    EXPECT_EQ (browser.getNumRows(), 96);
    EXPECT_EQ (done, 1);
    escape();
    EXPECT_EQ (done, 2);
    EXPECT_EQ (picks, 0);
    browser.setLookAndFeel (nullptr);
}

TEST_F (Browser, ClearingASearchKeepsTheListsPlaceAndShowsTheLoadedSound)
{
    // topSound maps the row under the list's top pixel to its sound number.
    const auto topSound = [&] { return browser.rows[(size_t)browser.list.getRowContainingPosition (0, 0)]; };
    const auto rowShown = [&] (int r)
    { return browser.list.getViewport()->getViewArea().contains (browser.list.getRowPosition (r, false)); };

    // Nothing of the list loaded: the sound at the top stays at the top.
    setPlain (processor, "factory", -1.0f);
    // "acid" lists 17 rows, 48..63 and then 76; scrolling to row 16 puts a sound above 48 at the
    // top, and it must stay there once the full list returns.
    search ("acid");
    browser.list.scrollToEnsureRowIsOnscreen (16);
    const int top = topSound();
    ASSERT_GT (top, 48);
    search ("");
    EXPECT_EQ (topSound(), top);

    // The loaded sound is in view once the search is gone.
    processor.loadFactoryPreset (84, true);
    // Sound 84 is not a "glass" sound, so only clearing the search can bring its row into view.
    search ("glass");
    search ("");
    EXPECT_TRUE (rowShown (84));
    EXPECT_EQ (picks, 0);
}

TEST_F (Browser, ClickingAnotherRowPicksItsSoundOnce)
{
    processor.loadFactoryPreset (2, true);
    browser.sync();

    // Clicking the row of the sound already loaded must not pick it again.
    auto* selectedRow = rowComponent (2);
    ASSERT_NE (selectedRow, nullptr);
    test::click (*selectedRow);
    EXPECT_EQ (picks, 0) << "the loaded sound is not loaded again";

    browser.categoryBox.setSelectedId (3, juce::sendNotificationSync); // "Glass & Keys": sounds 6..11
    // Category 3 lists 6..11, so row 4 is sound 10 (6 + 4).
    auto* row = rowComponent (4);
    ASSERT_NE (row, nullptr);
    test::click (*row);
    EXPECT_EQ (picks, 1);
    EXPECT_EQ (lastPick, 10);
}
} // namespace

namespace
{
// A failed ASSERT ends only this helper; the calling test goes on.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

std::vector<std::string> namesOf (const std::vector<UserSound>& sounds)
{
    std::vector<std::string> names;
    for (const auto& s : sounds)
        names.push_back ((s.folder.isEmpty() ? s.name : s.folder + ":" + s.name).toStdString());
    return names;
}

TEST (UserSoundFolder, UnderXdgDataHomeWhenAbsoluteElseUnderTheHomeFolder)
{
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const test::ScopedDataHome restoresXdg;
    // HOME is set for the cases and put back by hand at the end.
    setenv ("HOME", "/home/player", 1);

    // Only an absolute XDG_DATA_HOME is used, with any trailing slash dropped; unset, empty or
    // relative falls back to HOME/.local/share.
    const struct
    {
        const char* xdg; // nullptr: unset
        const char* folder;
    } cases[] = {
        {"/data/xdg", "/data/xdg/kavelune/sounds"},
        {"/data/xdg/", "/data/xdg/kavelune/sounds"},
        {nullptr, "/home/player/.local/share/kavelune/sounds"},
        {"", "/home/player/.local/share/kavelune/sounds"},
        {"relative/data", "/home/player/.local/share/kavelune/sounds"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xdg == nullptr ? "unset" : c.xdg);
        if (c.xdg == nullptr)
            unsetenv ("XDG_DATA_HOME");
        else
            setenv ("XDG_DATA_HOME", c.xdg, 1);
        EXPECT_EQ (userSoundFolder().getFullPathName(), c.folder);
    }
    setenv ("HOME", oldHome.toRawUTF8(), 1);
}

TEST (UserSounds, SoundFilesAtAnyDepthSortedByNameIgnoringCase)
{
    const test::ScopedDataHome data;
    const auto folder = data.sounds();
    const char* const sounds[] = {"Zeta.kavelune",
                                  "alpha.kavelune",
                                  "Bass/Beta.kavelune",
                                  "Deep/Deeper/gamma.kavelune",
                                  "folder.kavelune/inner.kavelune",
                                  "a.b.kavelune"};
    for (auto* s : sounds)
        write (folder.getChildFile (s), "<KAVELUNE_V1/>");
    // Never listed: other files, hidden ones, empty ones and ones too large to be read.
    const char* const others[] = {
        "notes.txt", "kavelune", "Zeta.kavelune.bak", ".hidden.kavelune", ".cache/inside.kavelune", "Upper.KAVELUNE"};
    for (auto* s : others)
        write (folder.getChildFile (s), "<KAVELUNE_V1/>");
    ASSERT_TRUE (folder.getChildFile ("empty.kavelune").create());
    write (folder.getChildFile ("huge.kavelune"), juce::String::repeatedString ("x", 1048577));
    // A folder linked into itself lists nothing twice, and the scan ends.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), false));

    const auto found = findUserSounds (folder);
    // Case is ignored in sorting, and '.' sorts before 'l', so "a.b" precedes "alpha". Only the
    // last ".kavelune" is removed from a name, and a folder whose name ends in ".kavelune" is
    // searched, not listed.
    EXPECT_EQ (namesOf (found), (std::vector<std::string>{"a.b", "alpha", "Bass:Beta", "Deep/Deeper:gamma",
                                                          "folder.kavelune:inner", "Zeta"}));
    EXPECT_EQ (found[1].file, folder.getChildFile ("alpha.kavelune"));
    EXPECT_EQ (found[3].file, folder.getChildFile ("Deep/Deeper/gamma.kavelune"));

    // A missing folder, and a file where the folder should be, list nothing.
    EXPECT_TRUE (findUserSounds (folder.getChildFile ("missing")).empty());
    // Passing a regular file as the folder yields nothing, like a missing folder.
    EXPECT_TRUE (findUserSounds (folder.getChildFile ("alpha.kavelune")).empty());
}

TEST (UserSounds, AtMostTheFirstFewThousandByName)
{
    const test::ScopedDataHome data;
    const auto folder = data.sounds();
    ASSERT_TRUE (folder.createDirectory());
    // maxUserSounds + 1 files are written from the highest number down, so creation order is the
    // reverse of name order and only the name decides which one is dropped.
    for (int i = maxUserSounds; i >= 0; --i)
        ASSERT_TRUE (
            folder.getChildFile ("s" + juce::String (i).paddedLeft ('0', 5) + ".kavelune").replaceWithText ("x"));

    const auto found = findUserSounds (folder);
    ASSERT_EQ ((int)found.size(), maxUserSounds);
    EXPECT_EQ (found.front().name, "s00000");
    // The expected last name assumes maxUserSounds - 1 has four digits, so padding to five adds a
    // single zero.
    EXPECT_EQ (found.back().name, "s0" + juce::String (maxUserSounds - 1));
}

// data comes before processor and browser, so the data home exists when the browser is built. The
// files are written only in SetUp, after the browser's first look, which is why a rescan is
// needed.
struct OwnSounds : ::testing::Test
{
    test::ScopedDataHome data;
    KaveluneProcessor processor;
    PresetBrowser browser{processor};
    std::vector<int> picks;
    std::vector<juce::File> filePicks;

    void SetUp() override
    {
        for (auto* s : {"Night Drive.kavelune", "acid morning.kavelune", "Bass/Deep Pad.kavelune"})
            write (data.sounds().getChildFile (s), "<KAVELUNE_V1/>");
        browser.setSize (220, 636);
        browser.onPick = [this] (int n) { picks.push_back (n); };
        browser.onPickFile = [this] (const juce::File& f) { filePicks.push_back (f); };
    }

    std::vector<std::string> ownRows()
    {
        std::vector<std::string> names;
        for (int u : browser.userRows)
            names.push_back (browser.userSounds[(size_t)u].name.toStdString());
        return names;
    }

    juce::Component* rowComponent (int r)
    {
        // Own rows come after the 96 factory rows, below the visible part of the list, so the row
        // is scrolled into view first.
        browser.list.scrollToEnsureRowIsOnscreen (r);
        const auto at = browser.list.getRowPosition (r, true).getCentre();
        auto* c = browser.list.getComponentAt (at);
        return c != nullptr && c != &browser.list && browser.list.getRowNumberOfComponent (c) == r ? c : nullptr;
    }
};

TEST_F (OwnSounds, ListedAfterARescan)
{
    EXPECT_EQ (browser.getNumRows(), 96) << "written after the browser looked";
    browser.rescan();
    EXPECT_EQ (browser.rows, range (0, 95));
    // Names are sorted ignoring case and carry no folder, so "Bass/Deep Pad" lists as "Deep Pad".
    EXPECT_EQ (ownRows(), (std::vector<std::string>{"acid morning", "Deep Pad", "Night Drive"}));
    EXPECT_EQ (browser.getNumRows(), 99);
    EXPECT_EQ (browser.countLabel.getText(), "99 SOUNDS   /   96 FACTORY");
}

struct OwnFilterCase
{
    const char* query;
    int categoryId;
    std::vector<int> sounds;
    std::vector<std::string> own;
};

struct OwnFilter : OwnSounds, ::testing::WithParamInterface<OwnFilterCase>
{
};

TEST_P (OwnFilter, SearchAndCategoryNarrowTheOwnSoundsToo)
{
    const auto& c = GetParam();
    browser.rescan();
    browser.categoryBox.setSelectedId (c.categoryId, juce::sendNotificationSync);
    browser.searchBox.setText (c.query, true);
    test::deliverMessages();

    EXPECT_EQ (browser.rows, c.sounds);
    EXPECT_EQ (ownRows(), c.own);
    EXPECT_EQ (browser.countLabel.getText(), countText (c.sounds.size() + c.own.size()));
}

// Category id 13 lists only own sounds, and a factory category such as id 10 or 2 lists none.
// "bass" finds "Deep Pad" through its folder, and "my sounds" finds every own sound.
INSTANTIATE_TEST_SUITE_P (
    Queries, OwnFilter,
    ::testing::Values (OwnFilterCase{"", 13, {}, {"acid morning", "Deep Pad", "Night Drive"}},
                       OwnFilterCase{"NIGHT", 1, {}, {"Night Drive"}}, OwnFilterCase{"night", 13, {}, {"Night Drive"}},
                       OwnFilterCase{"acid", 1, join (range (48, 63), {76}), {"acid morning"}},
                       OwnFilterCase{"acid", 10, range (48, 63), {}}, OwnFilterCase{"", 2, range (0, 5), {}},
                       OwnFilterCase{"bass", 13, {}, {"Deep Pad"}},
                       OwnFilterCase{"my sounds", 1, {}, {"acid morning", "Deep Pad", "Night Drive"}},
                       OwnFilterCase{"no such sound", 13, {}, {}}));

TEST_F (OwnSounds, ThePickedOwnSoundGoesToItsOwnCallbackAndIsNeverTakenForAFactorySound)
{
    browser.rescan();
    // The list stays on the loaded factory sound, whatever the loaded sound is.
    const auto pickOwn = [&] (int ownRow, float factoryAfterwards)
    {
        auto* row = rowComponent (96 + ownRow);
        ASSERT_NE (row, nullptr);
        test::setPlain (processor, "factory", factoryAfterwards);
        test::click (*row);
    };

    // Own rows 2 and 0 are "Night Drive" and "acid morning" in sorted order; neither pick may
    // reach onPick.
    pickOwn (2, 48.0f);
    pickOwn (0, -1.0f);
    EXPECT_EQ (filePicks, (std::vector<juce::File>{data.sounds().getChildFile ("Night Drive.kavelune"),
                                                   data.sounds().getChildFile ("acid morning.kavelune")}));
    EXPECT_TRUE (picks.empty());
    EXPECT_EQ (browser.list.getNumSelectedRows(), 0);

    test::setPlain (processor, "factory", 48.0f);
    pickOwn (1, 48.0f);
    // Picking an own sound leaves the loaded factory sound 48 selected.
    EXPECT_EQ (browser.list.getSelectedRow(), 48);
    ASSERT_EQ (filePicks.size(), 3u);
    EXPECT_EQ (filePicks.back(), data.sounds().getChildFile ("Bass/Deep Pad.kavelune"));

    // Factory rows still report their sound numbers.
    auto* factoryRow = rowComponent (95);
    ASSERT_NE (factoryRow, nullptr);
    test::click (*factoryRow);
    // A factory row still reports its sound number through onPick and adds nothing to the file
    // picks.
    EXPECT_EQ (picks, std::vector<int>{95});
    EXPECT_EQ (filePicks.size(), 3u);
}
} // namespace
