#pragma once

#include "../plugin/Plugin.h"

// The editor's one-level undo. It holds one copy of the whole sound, taken before a whole-sound
// action (NEW STARS, CAPTURE, a factory sound, loading a file); undoing swaps that copy with the
// current sound, so undoing again is a redo. The copy keeps the name of an own sound with it, and whether it
// held changes not saved yet (the " *" mark).
class SoundUndo
{
public:
    void snapshot (KaveluneProcessor& processor)
    {
        undoState = processor.soundState();
        undoModified = processor.modified.load();
    }

    bool canUndo() const { return undoState.isValid(); }

    // Keeps the snapshot if it cannot be restored, so nothing is lost.
    bool undo (KaveluneProcessor& processor)
    {
        if (!canUndo())
            return false;
        auto current = processor.soundState();
        const bool currentModified = processor.modified.load();
        if (!processor.restorePatch (undoState, true))
            return false;
        // A restore counts as saved; the snapshot knows better.
        processor.modified.store (undoModified);
        undoState = current;
        undoModified = currentModified;
        return true;
    }

    // An invalid tree while there is nothing to undo.
    juce::ValueTree undoState;
    bool undoModified = false;
};
