#pragma once

#include "../genome/Presets.h"
#include "../plugin/Favourites.h"
#include "../plugin/Plugin.h"
#include "UserSounds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The search field shows its caret only while it has the keys: the caret's blinking clock would otherwise wake
// the window three times a second while nobody types.
struct SearchField : juce::TextEditor
{
    SearchField() { setCaretVisible (false); }
    void focusGained (FocusChangeType cause) override
    {
        setCaretVisible (true);
        juce::TextEditor::focusGained (cause);
    }
    void focusLost (FocusChangeType cause) override
    {
        juce::TextEditor::focusLost (cause);
        setCaretVisible (false);
    }
};

// The sound library: the factory sounds, then the player's own sounds, narrowed by a search text and a
// category, with the loaded factory sound highlighted.
class PresetBrowser : public juce::Component, public juce::ListBoxModel
{
public:
    explicit PresetBrowser (KaveluneProcessor& p);
    ~PresetBrowser() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A click inside the browser hands the focus to none of its children: only the search field takes it,
    // when clicked itself.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    int getNumRows() override;
    // Every row carries a heart that marks the sound as a favourite.
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    // The full name, which a narrow row may shorten.
    juce::String getTooltipForRow (int row) override;

    // The row under the pointer and the one pressed, followed from the list's rows.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Recomputes the rows from the search text and the category.
    void rebuild();
    // Lists the player's sound folder again, then rebuilds.
    void rescan();
    // Selects the row of the loaded sound (a factory sound, or the player's own sound it was loaded from or
    // saved as), or none; never picks. A sound loaded from outside the list is scrolled into view.
    void sync();
    // The row of the player's own sound that is loaded, or -1.
    int ownSoundRow() const;

    // Whether a search or a category narrows the list.
    bool filtered() const;
    // Picks the row `offset` rows from the loaded sound's in the list as it stands, round the end; from the top
    // (or the bottom, going back) when the loaded sound is not listed.
    void pickNearby (int offset);
    // What the favourites file calls the sound of a row: a factory sound's name, an own sound's path under the
    // sound folder; empty for no row.
    std::string favouriteName (int row) const;
    bool isFavourite (int row) const;
    void toggleFavourite (int row);

    KaveluneProcessor& processor;
    SearchField searchBox;
    // Shown while there is a search: empties it.
    juce::TextButton clearButton;
    juce::ComboBox categoryBox;
    juce::ListBox list;
    juce::Label countLabel;
    // The category box's entry for the player's own sounds, after the factory categories.
    static constexpr int mySoundsId = kav::numCategories + 2;
    // The favourites, factory and own.
    static constexpr int favouritesId = mySoundsId + 1;
    kav::Favourites favourites;
    // The list shows the factory sounds of `rows`, then the own sounds of `userRows` (indices into `userSounds`).
    std::vector<int> rows;
    std::vector<UserSound> userSounds;
    std::vector<int> userRows;
    bool syncing = false;
    // The loaded sound the list last followed, and whether it still waits to be scrolled into view.
    int followedSound = -2;
    bool scrollPending = false;
    std::function<void (int)> onPick;
    // Called with the file of a picked own sound.
    std::function<void (const juce::File&)> onPickFile;
    // Called when the player is done with the search field: Escape (which also empties it), or Return.
    std::function<void()> onSearchDone;

    // What a list without rows says.
    static constexpr const char* noMatchText = "No sounds match";
    // What "My sounds" says while the player has none.
    static constexpr const char* noOwnSoundsText = "No sounds of your own yet. SAVE keeps the sound you hear.";
    // What "Favourites" says while there are none.
    static constexpr const char* noFavouritesText = "No favourites yet. The heart on a sound marks it.";

private:
    // What a row stands for: a factory sound's number, -1000 - u for own sound u, or noSound.
    static constexpr int noSound = -1000000;
    int soundAt (int row) const;
    void clearSearch();
    int rowAt (const juce::MouseEvent& e);
    void setHovered (int row);
    void setPressed (int row);

    int hoveredRow = -1, pressedRow = -1;
    // While an own sound loads: the factory row it may name is not scrolled to, the list stays at the click.
    bool pickingFile = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
