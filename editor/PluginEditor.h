#pragma once

#include "../plugin/Plugin.h"
#include "SoundUndo.h"
#include "Compare.h"
#include "CosmicLook.h"
#include "Galaxy.h"
#include "Knob.h"
#include "Layer.h"
#include "Learnable.h"
#include "Performance.h"
#include "PresetBrowser.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Where the file dialogs open: the folder used last while the window lives, else ~/Documents when it exists,
// else the home folder. SAVE opens in the player's sound folder instead of ~/Documents.
class DialogFolder
{
public:
    juce::File start() const;
    // Makes the player's sound folder when it is missing.
    juce::File saveStart() const;
    void used (const juce::File& chosen);

private:
    juce::File last;
};

// A sound file's name as saved: ".kavelune" added when it is missing, or the lists would never show it.
juce::File withSoundExtension (const juce::File& file);

// The on-screen keyboard. A right-click or Ctrl-click opens its menu and plays no note. The computer keys play
// it from A (C) to ; (E, an octave and a third up); Z and X move them an octave down and up, C and V lower and
// raise their velocity. Each key they play is labelled with its letter.
class Keyboard : public juce::MidiKeyboardComponent, public juce::TooltipClient
{
public:
    explicit Keyboard (juce::MidiKeyboardState& keys);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;

    // Repaints the keys whose state changed since the last look. The window's clock calls it: the keyboard's own
    // clock is stopped, so that it wakes nothing on its own; the keyboard's own presses show at once.
    void showKeys();

    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    juce::String getTooltip() override;
    // No key stays marked as under the pointer (after its menu closed).
    void forgetPointer();

    // The computer keys' octave (A plays C of it: 6 is MIDI note 72) and velocity (1..127), kept while the program
    // runs, for every window it opens.
    static constexpr int lowestOctave = 2, highestOctave = 8;
    static constexpr std::array<int, 6> velocities{20, 40, 60, 80, 100, 127};
    int octave() const;
    int velocity() const;
    void moveOctave (int by);
    void moveVelocity (int by);
    // The computer key that plays `note` now ("A", "W", ...), or empty.
    juce::String computerKeyFor (int note) const;
    // What the window shows of them, e.g. "Z X  OCTAVE C4     C V  VELOCITY 100".
    juce::String readout() const;

    std::function<void()> onMenu;
    // Called when the octave or the velocity changed.
    std::function<void()> onComputerKeysChanged;
    // The loaded tuning's name as the window last saw it; empty for the standard tuning.
    juce::String tuning;

private:
    void follow();
    // The framework keyboard's clock, a private base of it.
    juce::Timer& clock() { return *(juce::Timer*)this; }

    bool menuPress = false;
};

// The plug-in window: header, galaxy, sound library, macro knobs, action buttons and keyboard.
// The computer keyboard plays the on-screen keyboard: only a text field being typed into keeps it, and a key
// nothing in the window uses goes on to the host.
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer,
               public juce::TooltipClient,
               private juce::FocusChangeListener
{
public:
    explicit Editor (KaveluneProcessor&);
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    // The window's clock: a refresh, then every view takes its tick. It runs on the display's frames, which wake
    // the message thread anyway; the window's own timer only stands in until the first frame comes.
    void timerCallback() override;
    // The clock's period in milliseconds: shorter while anything moves.
    int refreshInterval() const { return interval; }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // Reached only by keys nothing in the window used.
    bool keyPressed (const juce::KeyPress&) override;
    // What the read-outs painted on the window show: the gene bars, the output meter, the voice count.
    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<int> position);

    // Tells the player that a file could not be saved or loaded (title, text); a warning box unless replaced.
    std::function<void (const juce::String&, const juce::String&)> warn;
    // Asks the player a yes-or-no question (title, text) and hands on the answer; a box with Replace and Cancel
    // unless replaced.
    std::function<void (const juce::String&, const juce::String&, std::function<void (bool)>)> ask;
    // Hands a key the window did not use to the host; whether it went. Inside a plug-in host, to its window.
    std::function<bool (const juce::KeyPress&)> passKeyToHost;
    // Whether the host's window that holds this one is the active window (a plug-in only).
    std::function<bool()> hostFrameActive;

    // From this output peak on the meter shows the clip state: 0 dBFS to the tenth of a decibel.
    static constexpr float clipLevel = 0.99426f;
    // How many ticks of the window's clock the clip state stays after the last peak that reached it.
    static constexpr int clipHoldTicks = 30;

    // The line under the galaxy strip, as of the last tick: what to do while a learn waits, else how to explore
    // and the tuning, if one is loaded.
    juce::String hintText() const { return hint; }

    // SAVE: the file the dialog proposes (the loaded own sound's, else the sound's name in the sound folder),
    // and what happens to the file chosen: ".kavelune" added when missing, another sound replaced only if the
    // player agrees.
    juce::File proposedSaveFile() const;
    void saveChosen (const juce::File& chosen);
    // Ctrl+S in the standalone app: the loaded own sound saved again in place, else SAVE's dialog.
    void saveAgain();

    // The on-screen keyboard's menu, built and worked apart from showing it.
    enum TuningItem
    {
        loadScaleItem = 1,
        loadMappingItem,
        standardTuningItem,
        followProgramChangeItem
    };
    juce::PopupMenu tuningMenu() const;
    void chooseTuning (int item);
    // What the menu's loads do with the chosen file: a refused one changes nothing and warns with the reason.
    bool loadTuningFile (const juce::File& file, bool mapping);

    // The window-size choice: 75, 100, 125, 150 or 200 % of the designed 1280 x 860, the one chosen ticked.
    juce::PopupMenu sizeMenu() const;
    // Sizes the window and remembers the choice for the user.
    void chooseSize (int percent);
    // The choice the window's size is exactly, or 0 after a free resize.
    int sizeChoice() const;

private:
    void paintBackdrop (juce::Graphics&);
    // The computer keys' octave and velocity, over the keyboard's right end.
    juce::Rectangle<int> keysArea() const;
    juce::Rectangle<int> meterArea() const;
    juce::Rectangle<int> voicesArea() const;
    juce::Rectangle<int> genesArea() const;
    std::array<float, 6> genesNow() const;
    // Whether anything the window follows changed since the last tick.
    bool processorMoved();
    void fileDialog (bool save);
    void writeSound (const juce::File& target);
    // The file of the loaded own sound if it still exists, else none.
    juce::File ownSoundFile() const;
    void tuningDialog (bool mapping);
    // The waiting looks and the hint follow a learn and the tuning.
    void followPlaying();
    juce::Rectangle<int> hintArea() const;
    // Repaints an area given in the designed layout's coordinates.
    void repaintDesign (juce::Rectangle<int> area);
    // LOAD's work once a file is chosen, also for a sound picked from the player's folder in the browser.
    void loadFile (const juce::File& file);
    void snapshot();
    // The size choice for a first opening: the desktop's scale.
    static int initialSize();
    void setSizeChoice (int percent);
    void showSizeChoice();
    // Labels, enablement, the browser selection and the read-outs follow the sound.
    void refresh();
    void stepFactory (int offset);
    void pickFactory (int index);
    void undoOrRedo();
    // The computer keyboard plays the on-screen keyboard again.
    void keysToKeyboard();
    // The on-screen keyboard takes the keys while the window is active and nothing else in it needs them.
    void keysWhenActive();
    void globalFocusChanged (juce::Component* focused) override;
    juce::Rectangle<int> meterHitArea() const;
    juce::Rectangle<int> genesHitArea() const;

    KaveluneProcessor& processor;
    juce::SharedResourcePointer<DefaultLook> defaultLook;
    CosmicLook look;
    juce::TooltipWindow tooltips;
    Galaxy galaxy;
    kavui::PerformancePanel performance;
    PresetBrowser browser;
    Keyboard keyboard;
    std::array<Learnable<Knob>, 11> sliders;
    std::array<juce::Label, 11> labels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 11> attachments;
    juce::TextButton newStars{"NEW STARS"}, capture{"CAPTURE"}, undo{"UNDO"}, home{"HOME"}, panic{"PANIC"},
        save{"SAVE"}, load{"LOAD"}, previous{"<"}, next{">"}, perform{"PERFORM"};
    juce::ToggleButton audition{"AUDITION"};
    juce::TextButton sizeButton{"SIZE 100 %"};
    juce::Label soundLabel, infoLabel;
    // A/B: the slot the sound is in, and the copy into the other one.
    Compare compare;
    juce::TextButton abButton{"A/B"}, copyButton;
    juce::Label slotLabel;
    SoundUndo soundUndo;
    // The history's version the galaxy's trail shows.
    unsigned trailVersion = ~0u;
    // The knobs' and the performance panel's controls that have MIDI learn.
    std::vector<LearnableControl*> learnables;
    std::unique_ptr<juce::FileChooser> chooser;
    DialogFolder dialogFolder;
    float meterLevel = 0.0f;
    // Ticks left to show the clip state.
    int clipTicks = 0;
    // What the read-outs show, as of the last refresh that changed them.
    float shownMeter = 0.0f;
    bool shownClip = false;
    int shownVoices = 0;
    std::array<float, 6> shownGenes{};
    static constexpr int refreshHz = 20, idleRefreshHz = 5;
    int interval = 1000 / refreshHz;
    juce::uint32 lastTick = 0;
    juce::VBlankAttachment frames;
    void onFrame();
    std::vector<float> followed;
    int quietTicks = 0;
    // Everything painted that changes only with the size: background, header, panels, hints, tracks; and with the
    // hint line's text, its key.
    Layer backdrop;
    juce::String hint;
    // The learn (a parameter's row, or -1) and the tuning's name the hint was made for.
    int shownLearning = -1;
    juce::String shownTuning;
    int leftWidth = 220, rightWidth = 232, top = 114, mainHeight = 400;
    // The window's scale of its designed layout, and the layout's size (the window's over the scale).
    float scale = 1.0f;
    int designWidth = 1280, designHeight = 860;
    juce::Rectangle<int> galaxyArea, stripArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
