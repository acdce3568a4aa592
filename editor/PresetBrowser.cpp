/*
 * The sound library panel: a search box, a category choice and a list whose rows are the factory
 * presets that pass the filter, followed by the player's own sound files that pass it. rebuild()
 * fills `rows` with preset indices and `userRows` with indices into `userSounds`, and soundAt()
 * maps any row into one id space: a preset index from 0 up, an own sound as -1000 minus its
 * `userSounds` index, or noSound. sync() selects the processor's current sound while `syncing` is
 * set, so selectedRowsChanged() reacts only to the player's picks and hands them on through onPick
 * or onPickFile. Favourites are stored by preset name or by path relative to the sound folder and
 * toggled by a HeartSpot child on each row.
 */
#include "PresetBrowser.h"

#include "CosmicLook.h"

#include <algorithm>

namespace
{
using namespace cosmic;

// The favourites list lives one folder above the player's sound folder, as favourites.txt.
juce::File favouritesFile() { return userSoundFolder().getParentDirectory().getChildFile ("favourites.txt"); }

// Starts at the bottom centre and draws two mirrored cubic curves up to the notch at a quarter of
// the height; the control points at -0.1 and 1.1 of the width let the lobes bulge slightly past
// r's sides.
juce::Path heart (juce::Rectangle<float> r)
{
    juce::Path p;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    p.startNewSubPath (x + 0.5f * w, y + h);
    p.cubicTo (x - 0.1f * w, y + 0.55f * h, x + 0.05f * w, y - 0.05f * h, x + 0.5f * w, y + 0.25f * h);
    p.cubicTo (x + 0.95f * w, y - 0.05f * h, x + 1.1f * w, y + 0.55f * h, x + 0.5f * w, y + h);
    p.closeSubPath();
    return p;
}

// The heart at the right of a row: it takes the clicks on itself and lets the rest of the row be clicked.
class HeartSpot : public juce::Component, public juce::TooltipClient
{
public:
    explicit HeartSpot (PresetBrowser& b) : browser (b) { setName ("favouriteHeart"); }

    // An 18-pixel square 26 pixels in from the right and 8 down; because hitTest only accepts this
    // square, a click anywhere else in the row falls through to the list and selects the row.
    juce::Rectangle<float> spot() const { return {(float)getWidth() - 26.0f, 8.0f, 18.0f, 18.0f}; }
    bool hitTest (int x, int y) override { return spot().contains ((float)x, (float)y); }
    void paint (juce::Graphics& g) override
    {
        // A favourite is a filled pink heart; any other row gets an outline at half alpha, full
        // alpha while the pointer is over it.
        const bool on = browser.isFavourite (row);
        const auto shape = heart (spot().reduced (3.0f));
        if (on)
        {
            g.setColour (pink);
            g.fillPath (shape);
        }
        else
        {
            g.setColour (muted.withAlpha (isMouseOver() ? 1.0f : 0.5f));
            g.strokePath (shape, juce::PathStrokeType (1.1f));
        }
    }
    // Repaints on enter and exit so that the outline's alpha follows the pointer.
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override
    {
        // Toggles only when the release is still over the heart, so a press dragged off it changes
        // nothing.
        if (contains (e.getPosition()))
            browser.toggleFavourite (row);
    }
    juce::String getTooltip() override
    {
        return browser.isFavourite (row) ? "Remove from favourites." : "Mark as a favourite.";
    }

    PresetBrowser& browser;
    // Set by refreshComponentForRow each time the list hands this spot a row; the list reuses
    // spots across rows.
    int row = -1;
};

// Sounds are coloured by groups of six; every sound from 54 on takes the last colour.
juce::Colour rowAccent (int sound) { return accents[(size_t)std::min (sound / 6, 9)]; }

// How much `muted` lightens a row under the pointer (1.56:1 over the panel) and a pressed one (1.76:1); the row's
// text stays at 4.5:1 or more over either.
constexpr float rowHoverAlpha = 0.26f, rowPressAlpha = 0.32f;
} // namespace

// The favourites store is given the full path of favourites.txt as a standard string.
PresetBrowser::PresetBrowser (KaveluneProcessor& p)
    : processor (p), favourites (favouritesFile().getFullPathName().toStdString())
{
    setName ("presetBrowser");

    searchBox.setName ("presetSearch");
    searchBox.setTextToShowWhenEmpty ("Search sounds...", muted);
    // Every change to the text filters the list again.
    searchBox.onTextChange = [this] { rebuild(); };
    // One Escape empties the search and leaves it, so the next keys play again.
    searchBox.onEscapeKey = [this]
    {
        if (searchBox.getText().isNotEmpty())
            clearSearch();
        if (onSearchDone)
            onSearchDone();
    };
    searchBox.onReturnKey = [this]
    {
        if (onSearchDone)
            onSearchDone();
    };
    // Room at the right for the clear button.
    searchBox.setBorder ({1, 1, 1, 26});

    clearButton.setName ("clearSearch");
    clearButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    clearButton.setTooltip ("Clear the search (Escape).");
    clearButton.onClick = [this] { clearSearch(); };

    categoryBox.setName ("presetCategory");
    // Category ids: 1 is all, category c is c + 2 (category 0 is id 2), which is why rebuild()
    // compares presetCategory(n) with id - 2.
    categoryBox.addItem ("All constellations", 1);
    for (int c = 0; c < kav::numCategories; ++c)
        categoryBox.addItem (kav::categoryName (c), c + 2);
    categoryBox.addItem ("My sounds", mySoundsId);
    categoryBox.addItem ("Favourites", favouritesId);
    categoryBox.onChange = [this] { rebuild(); };
    // Set without a notification so that no rebuild runs here; rescan() at the end builds the list
    // once.
    categoryBox.setSelectedId (1, juce::dontSendNotification);

    list.setName ("presetList");
    list.setModel (this);
    // 49 pixels fits the name and category lines paintListBoxItem draws, and paint() gives the
    // empty-list message the same height.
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
    addChildComponent (clearButton);
    // Listens to the list and all its children, including the row components, so that hover and
    // press can be followed from any of them.
    list.addMouseListener (this, true);

    rescan();
}

void PresetBrowser::clearSearch()
{
    // False sends no text-change message, so onTextChange does not fire; the rebuild is called
    // directly instead.
    searchBox.setText ({}, false);
    rebuild();
}

// The model is detached before the members are destroyed, so the list is not left holding a
// pointer to this browser.
PresetBrowser::~PresetBrowser() { list.setModel (nullptr); }

void PresetBrowser::rescan()
{
    // The own sounds are read from the folder again.
    userSounds = findUserSounds (userSoundFolder());
    // Another instance may have marked some meanwhile.
    favourites.reload();
    rebuild();
}

int PresetBrowser::soundAt (int row) const
{
    // Worked example: with 3 preset rows and 2 own rows, row 4 is userRows[1]; if that holds 5,
    // the id is -1005. Any row outside 0..4 gives noSound.
    if (row < 0 || row >= (int)(rows.size() + userRows.size()))
        return noSound;
    return row < (int)rows.size() ? rows[(size_t)row] : -1000 - userRows[(size_t)row - rows.size()];
}

void PresetBrowser::rebuild()
{
    // The sound at the top of the list stays there if it is still listed: the list keeps its place.
    const int anchor = soundAt (list.getRowContainingPosition (0, 0));
    const auto q = searchBox.getText().trim();
    const int id = categoryBox.getSelectedId();

    const bool onlyFavourites = id == favouritesId;
    rows.clear();
    for (int n = 0; n < kav::numPresets; ++n)
    {
        // Favourites keeps presets marked by name; any id of 2 or more keeps only presets whose
        // category is id - 2; with id 1 every preset passes.
        if (onlyFavourites ? !favourites.contains (kav::presets[(size_t)n].name)
                           : id >= 2 && kav::presetCategory (n) != id - 2)
            continue;
        const auto& preset = kav::presets[(size_t)n];
        if (q.isNotEmpty())
        {
            // The query is matched case-insensitively against name, category and description
            // together.
            const auto haystack = juce::String (preset.name) + " " + preset.category + " " + preset.description;
            if (!haystack.containsIgnoreCase (q))
                continue;
        }
        rows.push_back (n);
    }

    userRows.clear();
    // Own sounds are listed only under all, "My sounds" and "Favourites".
    if (id == 1 || id == mySoundsId || onlyFavourites)
        for (int u = 0; u < (int)userSounds.size(); ++u)
        {
            const auto& sound = userSounds[(size_t)u];
            // Own sounds are marked by their path relative to the sound folder, the same key
            // favouriteName() builds.
            if (onlyFavourites &&
                !favourites.contains (sound.file.getRelativePathFrom (userSoundFolder()).toStdString()))
                continue;
            // "My sounds" and the subfolder are part of the searched text, so a search for either
            // finds these sounds.
            if (q.isEmpty() || (sound.name + " My sounds " + sound.folder).containsIgnoreCase (q))
                userRows.push_back (u);
        }

    clearButton.setVisible (searchBox.getText().isNotEmpty());
    // Row numbers mean other sounds after a rebuild, so the hover and press marks are dropped.
    hoveredRow = pressedRow = -1;
    list.updateContent();
    // Scrolls so that the anchor's new row is at the top again, r row heights down.
    for (int r = 0; anchor != noSound && r < getNumRows(); ++r)
        if (soundAt (r) == anchor)
        {
            list.getViewport()->setViewPosition (0, r * list.getRowHeight());
            break;
        }
    const int count = getNumRows();
    // For example "1 SOUND   /   N FACTORY", where N is the number of factory presets.
    countLabel.setText (juce::String (count) + (count == 1 ? " SOUND   /   " : " SOUNDS   /   ") +
                            juce::String (kav::numPresets) + " FACTORY",
                        juce::dontSendNotification);
    // The loaded sound comes into view whenever the list changes.
    scrollPending = true;
    // sync() then selects the loaded sound's new row and, through the pending scroll, brings it
    // into view if it is off-screen.
    sync();
    repaint();
}

int PresetBrowser::ownSoundRow() const
{
    // Returns -1 when no own sound is loaded.
    const auto name = processor.ownSoundName();
    if (name.isEmpty())
        return -1;
    // The file it came from or went to; after a restore only its name is known.
    const auto file = processor.ownSoundFile();
    // When the file is known, only that file's row counts; a name match is used only when no file
    // is known, and it is the first row with that name.
    int byName = -1;
    for (size_t r = 0; r < userRows.size(); ++r)
    {
        const auto& sound = userSounds[(size_t)userRows[r]];
        if (file != juce::File() && sound.file == file)
            return (int)(rows.size() + r);
        if (byName < 0 && sound.name == name)
            byName = (int)(rows.size() + r);
    }
    return file == juce::File() ? byName : -1;
}

void PresetBrowser::sync()
{
    // While this is set, selectedRowsChanged ignores the selection made here, so syncing never
    // loads a sound.
    syncing = true;
    // An own sound stands for itself, even when it was saved from a factory sound.
    const bool own = processor.ownSoundName().isNotEmpty();
    // The factory parameter's value is truncated to a preset index.
    const int f = own ? -1 : (int)processor.parameters.getRawParameterValue ("factory")->load();
    const auto found = std::find (rows.begin(), rows.end(), f);
    // The row is -1 when the current sound is not in the filtered list.
    const int row = own ? ownSoundRow() : found != rows.end() ? (int)(found - rows.begin()) : -1;
    // Both repaint the list only when the selection changes.
    if (row >= 0)
        list.selectRow (row, true, false);
    else
        list.deselectAllRows();

    // Own sounds are told apart from factory sounds (and from none) by the rows they stand in.
    const int followed = own ? -1000 - row : f;
    if (followed != followedSound)
    {
        followedSound = followed;
        // A file picked from the list is already in view, so that change does not scroll.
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
    // Returns no default component, so focus is not handed to a child such as the search box when
    // the browser gets focus.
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
    // The flag stays set through the callback and through the sync() after it, so the own sound's
    // new row does not scroll the list.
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
    // A separator between the category box, which ends at 106, and the list, which starts at 122.
    g.drawLine (14.0f, 113.0f, w - 14.0f, 113.0f);

    // The list draws no background: an empty one shows this through.
    if (getNumRows() == 0)
    {
        g.setColour (muted);
        g.setFont (juce::Font (11.0f));
        // An empty "My sounds" says how to fill it.
        const bool noSearch = searchBox.getText().trim().isEmpty();
        // The how-to texts appear only with no search text; any other empty list gets the no-match
        // text.
        const bool noOwnYet = categoryBox.getSelectedId() == mySoundsId && noSearch && userSounds.empty();
        const bool noFavouritesYet =
            categoryBox.getSelectedId() == favouritesId && noSearch && favourites.list().empty();
        g.drawFittedText (noOwnYet          ? noOwnSoundsText
                          : noFavouritesYet ? noFavouritesText
                                            : noMatchText,
                          list.getBounds().reduced (10, 0).withHeight (49), juce::Justification::centred, 2);
    }
}

void PresetBrowser::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    searchBox.setBounds (14, 43, w - 28, 28);
    clearButton.setBounds (w - 14 - 25, 46, 22, 22);
    categoryBox.setBounds (14, 78, w - 28, 28);
    // A loaded sound in view stays in view when the list gets shorter.
    const int selected = list.getSelectedRow();
    const bool shown = selected >= 0 && list.getHeight() > 0 &&
                       list.getViewport()->getViewArea().contains (list.getRowPosition (selected, false));
    // The list leaves 31 pixels at the bottom for the count label.
    list.setBounds (7, 122, w - 14, h - 153);
    if (shown)
        list.scrollToEnsureRowIsOnscreen (selected);
    countLabel.setBounds (13, h - 27, w - 26, 20);
    // The first layout gives the list a height, so a scroll that was waiting can now happen.
    if (scrollPending)
        sync();
}

void PresetBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    const bool factory = row < (int)rows.size();
    const int n = factory ? rows[(size_t)row] : -1;
    // Points into userSounds only for own rows; it is null for factory rows.
    const UserSound* own = factory ? nullptr : &userSounds[(size_t)userRows[(size_t)row - rows.size()]];
    // Factory rows take their group's accent colour; own sounds always use cyan.
    const auto accent = factory ? rowAccent (n) : cyan;
    const juce::String name = factory ? juce::String (kav::presets[(size_t)n].name) : own->name;
    const juce::String category = factory                 ? juce::String (kav::presets[(size_t)n].category)
                                  : own->folder.isEmpty() ? juce::String ("My sounds")
                                                          : "My sounds / " + own->folder;
    const bool pressed = row == pressedRow;
    // A selected row shows no hover shade, only its selection marks.
    const bool hovered = row == hoveredRow && !selected;

    if (selected)
    {
        g.setColour (accent.withAlpha (0.1f));
        g.fillRoundedRectangle (3.0f, 1.0f, (float)width - 6.0f, (float)height - 3.0f, 7.0f);
        g.setColour (accent);
        g.fillRoundedRectangle (3.0f, 8.0f, 2.0f, (float)height - 16.0f, 1.0f);
    }
    // Under the pointer and pressed: lighter by 1.5:1 and more, with the text still clear on it.
    if (pressed || hovered)
    {
        g.setColour (muted.withAlpha (pressed ? rowPressAlpha : rowHoverAlpha));
        g.fillRoundedRectangle (3.0f, 1.0f, (float)width - 6.0f, (float)height - 3.0f, 7.0f);
    }

    g.setColour (accent.withAlpha (selected ? 1.0f : 0.45f));
    g.fillEllipse (13.0f, 15.0f, 4.0f, 4.0f);

    const auto lighterText = muted.brighter (0.25f);
    g.setFont (juce::Font (12.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.setColour (selected || pressed ? text : lighterText);
    // The heart keeps the right of the row.
    g.drawFittedText (name, 24, 7, width - 54, 21, juce::Justification::centredLeft, 1, 0.8f);

    g.setFont (juce::Font (9.0f, juce::Font::plain));
    g.setColour (pressed ? text : hovered ? lighterText : muted);
    g.drawText (category, 24, 29, width - 30, 15, juce::Justification::centredLeft, true);
}

juce::Component* PresetBrowser::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // Reuses an existing HeartSpot; any other component the list passes in is deleted, and a row
    // past the end gets none.
    auto* spot = dynamic_cast<HeartSpot*> (existing);
    if (row < 0 || row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }
    if (spot == nullptr)
    {
        delete existing;
        spot = new HeartSpot (*this);
    }
    // The row is updated on each call because the list moves spots between rows as it scrolls.
    spot->row = row;
    spot->repaint();
    return spot;
}

std::string PresetBrowser::favouriteName (int row) const
{
    // The key is a preset's name, or an own sound's path relative to the sound folder; for a row
    // that has no sound it is empty.
    const int sound = soundAt (row);
    if (sound == noSound)
        return {};
    if (sound >= 0)
        return kav::presets[(size_t)sound].name;
    return userSounds[(size_t)(-1000 - sound)].file.getRelativePathFrom (userSoundFolder()).toStdString();
}

bool PresetBrowser::isFavourite (int row) const
{
    const auto name = favouriteName (row);
    return !name.empty() && favourites.contains (name);
}

void PresetBrowser::toggleFavourite (int row)
{
    const auto name = favouriteName (row);
    if (name.empty())
        return;
    favourites.toggle (name);
    // Unmarked in "Favourites", a sound leaves the list.
    if (categoryBox.getSelectedId() == favouritesId)
        rebuild();
    else
        list.repaintRow (row);
}

bool PresetBrowser::filtered() const
{
    // True when there is search text or any category other than all is chosen.
    return searchBox.getText().trim().isNotEmpty() || categoryBox.getSelectedId() != 1;
}

void PresetBrowser::pickNearby (int offset)
{
    const int count = getNumRows();
    if (count == 0)
        return;
    const int selected = list.getSelectedRow();
    // With no selection, a forward step starts just before row 0 and a backward step just after
    // the last row.
    const int from = selected >= 0 ? selected : offset > 0 ? -1 : count;
    // The double modulo wraps in both directions: with 5 rows, row 4 plus 1 gives 0 and row 0
    // minus 1 gives ((-1 % 5) + 5) % 5 = 4.
    const int target = ((from + offset) % count + count) % count;
    if (target == selected)
        return;
    // Selecting the row notifies selectedRowsChanged, which loads the sound.
    list.selectRow (target);
}

juce::String PresetBrowser::getTooltipForRow (int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (row < (int)rows.size())
        return kav::presets[(size_t)rows[(size_t)row]].name;
    return userSounds[(size_t)userRows[(size_t)row - rows.size()]].name;
}

int PresetBrowser::rowAt (const juce::MouseEvent& e)
{
    // Events from anything other than the list or its children give no row.
    if (e.eventComponent != &list && !list.isParentOf (e.eventComponent))
        return -1;
    const auto at = list.getLocalPoint (e.eventComponent, e.getPosition());
    // The point is converted to the list's own coordinates; outside its bounds there is no row.
    return list.getLocalBounds().contains (at) ? list.getRowContainingPosition (at.x, at.y) : -1;
}

void PresetBrowser::setHovered (int row)
{
    if (row == hoveredRow)
        return;
    // Repaints only the row that lost the mark and the one that gained it.
    list.repaintRow (hoveredRow);
    hoveredRow = row;
    list.repaintRow (hoveredRow);
}

void PresetBrowser::setPressed (int row)
{
    if (row == pressedRow)
        return;
    list.repaintRow (pressedRow);
    pressedRow = row;
    list.repaintRow (pressedRow);
}

void PresetBrowser::mouseMove (const juce::MouseEvent& e) { setHovered (rowAt (e)); }

void PresetBrowser::mouseEnter (const juce::MouseEvent& e) { setHovered (rowAt (e)); }

void PresetBrowser::mouseExit (const juce::MouseEvent&) { setHovered (-1); }

void PresetBrowser::mouseDown (const juce::MouseEvent& e) { setPressed (rowAt (e)); }

// Any release clears the press mark, wherever it happens.
void PresetBrowser::mouseUp (const juce::MouseEvent&) { setPressed (-1); }
