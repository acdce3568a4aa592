#include "PresetBrowser.h"

#include "CosmicLook.h"

#include <algorithm>

namespace
{
using namespace cosmic;

// Sounds are coloured by groups of six; every sound from 54 on takes the last colour.
juce::Colour rowAccent (int sound) { return accents[(size_t)std::min (sound / 6, 9)]; }
} // namespace

PresetBrowser::PresetBrowser (KaveluneProcessor& p) : processor (p)
{
    setName ("presetBrowser");

    searchBox.setName ("presetSearch");
    searchBox.setTextToShowWhenEmpty ("Search sounds...", muted);
    searchBox.onTextChange = [this] { rebuild(); };

    categoryBox.setName ("presetCategory");
    categoryBox.addItem ("All constellations", 1);
    for (int c = 0; c < kav::numCategories; ++c)
        categoryBox.addItem (kav::categoryName (c), c + 2);
    categoryBox.addItem ("My sounds", mySoundsId);
    categoryBox.onChange = [this] { rebuild(); };
    categoryBox.setSelectedId (1, juce::dontSendNotification);

    list.setName ("presetList");
    list.setModel (this);
    list.setRowHeight (49);
    list.setOutlineThickness (0);
    list.setMultipleSelectionEnabled (false);
    // The computer keyboard keeps playing the on-screen keyboard while the player browses.
    for (juce::Component* c : {(juce::Component*)&list, (juce::Component*)&categoryBox})
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
    }

    countLabel.setFont (juce::Font (9.0f, juce::Font::plain));
    countLabel.setColour (juce::Label::textColourId, muted);

    addAndMakeVisible (searchBox);
    addAndMakeVisible (categoryBox);
    addAndMakeVisible (list);
    addAndMakeVisible (countLabel);

    rescan();
}

PresetBrowser::~PresetBrowser() { list.setModel (nullptr); }

void PresetBrowser::rescan()
{
    userSounds = findUserSounds (userSoundFolder());
    rebuild();
}

void PresetBrowser::rebuild()
{
    const auto q = searchBox.getText().trim();
    const int id = categoryBox.getSelectedId();

    rows.clear();
    for (int n = 0; n < kav::numPresets; ++n)
    {
        if (id >= 2 && kav::presetCategory (n) != id - 2)
            continue;
        const auto& preset = kav::presets[(size_t)n];
        if (q.isNotEmpty())
        {
            const auto haystack = juce::String (preset.name) + " " + preset.category + " " + preset.description;
            if (!haystack.containsIgnoreCase (q))
                continue;
        }
        rows.push_back (n);
    }

    userRows.clear();
    if (id == 1 || id == mySoundsId)
        for (int u = 0; u < (int)userSounds.size(); ++u)
        {
            const auto& sound = userSounds[(size_t)u];
            if (q.isEmpty() || (sound.name + " My sounds " + sound.folder).containsIgnoreCase (q))
                userRows.push_back (u);
        }

    list.updateContent();
    countLabel.setText (juce::String (getNumRows()) + " SOUNDS   /   " + juce::String (kav::numPresets) + " FACTORY",
                        juce::dontSendNotification);
    sync();
    repaint();
}

void PresetBrowser::sync()
{
    syncing = true;
    const int f = (int)processor.parameters.getRawParameterValue ("factory")->load();
    const auto found = std::find (rows.begin(), rows.end(), f);
    const int row = found != rows.end() ? (int)(found - rows.begin()) : -1;
    // Both repaint the list only when the selection changes.
    if (row >= 0)
        list.selectRow (row, true, false);
    else
        list.deselectAllRows();

    if (f != followedSound)
    {
        followedSound = f;
        scrollPending = !pickingFile;
    }
    // A list not laid out yet scrolls once it is.
    if (scrollPending && list.getHeight() > 0)
    {
        if (row >= 0)
            list.scrollToEnsureRowIsOnscreen (row);
        scrollPending = false;
    }
    syncing = false;
}

std::unique_ptr<juce::ComponentTraverser> PresetBrowser::createKeyboardFocusTraverser()
{
    struct NoDefault : juce::KeyboardFocusTraverser
    {
        juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    };
    return std::make_unique<NoDefault>();
}

int PresetBrowser::getNumRows() { return (int)(rows.size() + userRows.size()); }

void PresetBrowser::selectedRowsChanged (int lastRowSelected)
{
    if (lastRowSelected < 0 || syncing || lastRowSelected >= getNumRows())
        return;
    if (lastRowSelected < (int)rows.size())
    {
        // The clicked row is in view already: the list follows this sound without scrolling.
        followedSound = rows[(size_t)lastRowSelected];
        if (onPick)
            onPick (rows[(size_t)lastRowSelected]);
        return;
    }

    // Copied: the callback may rebuild the list.
    const auto file = userSounds[(size_t)userRows[(size_t)lastRowSelected - rows.size()]].file;
    pickingFile = true;
    if (onPickFile)
        onPickFile (file);
    sync();
    pickingFile = false;
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    g.setColour (panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    g.setColour (text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("SOUND LIBRARY", 16, 12, getWidth() - 32, 22, juce::Justification::centredLeft, true);

    g.setColour (edge.withAlpha (0.6f));
    g.drawLine (14.0f, 113.0f, w - 14.0f, 113.0f);
}

void PresetBrowser::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    searchBox.setBounds (14, 43, w - 28, 28);
    categoryBox.setBounds (14, 78, w - 28, 28);
    list.setBounds (7, 122, w - 14, h - 153);
    countLabel.setBounds (13, h - 27, w - 26, 20);
    if (scrollPending)
        sync();
}

void PresetBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    const bool factory = row < (int)rows.size();
    const int n = factory ? rows[(size_t)row] : -1;
    const UserSound* own = factory ? nullptr : &userSounds[(size_t)userRows[(size_t)row - rows.size()]];
    const auto accent = factory ? rowAccent (n) : cyan;
    const juce::String name = factory ? juce::String (kav::presets[(size_t)n].name) : own->name;
    const juce::String category = factory                 ? juce::String (kav::presets[(size_t)n].category)
                                  : own->folder.isEmpty() ? juce::String ("My sounds")
                                                          : "My sounds / " + own->folder;

    if (selected)
    {
        g.setColour (accent.withAlpha (0.1f));
        g.fillRoundedRectangle (3.0f, 1.0f, (float)width - 6.0f, (float)height - 3.0f, 7.0f);
        g.setColour (accent);
        g.fillRoundedRectangle (3.0f, 8.0f, 2.0f, (float)height - 16.0f, 1.0f);
    }

    g.setColour (accent.withAlpha (selected ? 1.0f : 0.45f));
    g.fillEllipse (13.0f, 15.0f, 4.0f, 4.0f);

    g.setFont (juce::Font (12.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.setColour (selected ? text : muted.brighter (0.25f));
    g.drawFittedText (name, 24, 7, width - 30, 21, juce::Justification::centredLeft, 1, 0.8f);

    g.setFont (juce::Font (9.0f, juce::Font::plain));
    g.setColour (muted.withAlpha (0.7f));
    g.drawText (category, 24, 29, width - 30, 15, juce::Justification::centredLeft, true);
}
