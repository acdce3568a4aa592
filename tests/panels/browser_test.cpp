#include "PanelTesting.h"
#include "editor/PresetBrowser.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
using paneltest::setParameter;

std::vector<int> range (int first, int last)
{
    std::vector<int> v ((size_t)(last - first + 1));
    std::iota (v.begin(), v.end(), first);
    return v;
}

std::vector<int> join (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct Browser : ::testing::Test
{
    KaveluneProcessor processor;
    PresetBrowser browser{processor};
    int picks = 0;
    int lastPick = -1;

    void SetUp() override
    {
        browser.setSize (220, 636);
        browser.onPick = [this] (int n)
        {
            ++picks;
            lastPick = n;
        };
    }

    void search (const juce::String& q)
    {
        browser.searchBox.setText (q, true);
        paneltest::deliverMessages();
    }

    // The list's own component that draws row `r` and takes its clicks.
    juce::Component* rowComponent (int r)
    {
        const auto at = browser.list.getRowPosition (r, true).getCentre();
        auto* c = browser.list.getComponentAt (at);
        return c != nullptr && c != &browser.list && browser.list.getRowNumberOfComponent (c) == r ? c : nullptr;
    }
};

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

    EXPECT_EQ (browser.rows, c.sounds);
    EXPECT_EQ (browser.list.getModel()->getNumRows(), (int)c.sounds.size());
    EXPECT_EQ (browser.countLabel.getText(), juce::String ((int)c.sounds.size()) + " SOUNDS   /   96 FACTORY");
}

INSTANTIATE_TEST_SUITE_P (Queries, BrowserFilter,
                          ::testing::Values (FilterCase{"", 1, range (0, 95)}, FilterCase{"", 10, range (48, 63)},
                                             FilterCase{"", 2, range (0, 5)}, FilterCase{"", 12, range (80, 95)},
                                             FilterCase{"303", 1, {50, 56}},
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
    EXPECT_EQ (browser.list.getSelectedRow(), 48);
    EXPECT_EQ (browser.list.getNumSelectedRows(), 1);
}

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
    EXPECT_EQ (browser.list.getSelectedRow(), 3);
    setParameter (processor, "factory", -1.0f);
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

TEST_F (Browser, ClickingAnotherRowPicksItsSoundOnce)
{
    processor.loadFactoryPreset (2, true);
    browser.sync();

    auto* selectedRow = rowComponent (2);
    ASSERT_NE (selectedRow, nullptr);
    paneltest::click (*selectedRow);
    EXPECT_EQ (picks, 0) << "the loaded sound is not loaded again";

    browser.categoryBox.setSelectedId (3, juce::sendNotificationSync); // "Glass & Keys": sounds 6..11
    auto* row = rowComponent (4);
    ASSERT_NE (row, nullptr);
    paneltest::click (*row);
    EXPECT_EQ (picks, 1);
    EXPECT_EQ (lastPick, 10);
}
} // namespace
