#include "PluginEditor.h"

#include "../genome/Genome.h"
#include "../genome/Presets.h"
#include "../plugin/Wheels.h"
#include "HostKeys.h"
#include "WindowSize.h"
#include "WheelState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace cosmic;

namespace
{
struct Macro
{
    const char* id;
    const char* title;
    juce::Colour accent;
    const char* tooltip;
};

const std::array<Macro, 11>& macros()
{
    static const std::array<Macro, 11> table{{
        {"matter", "MATTER", cyan, "Brightness: from dark and soft to bright and cutting."},
        {"alien", "ALIEN", violet, "Metallic edge: more FM, ring modulation and folding for clangs and growls."},
        {"motion", "MOTION", amber, "Movement: the pitch drifts and the level pulses more as you turn it up."},
        {"bloom", "BLOOM", pink, "Swell: slower attacks and longer releases as you turn it up."},
        {"space", "ORBIT ECHO", juce::Colour (0xFF86C8FF), "Echo: how much the sound bounces between left and right."},
        {"gain", "OUTPUT", cyan, "Volume of the whole instrument. Stays where it is when you change sounds."},
        {"depth", "MUTATION", amber,
         "How far moving the star away from the centre changes the sound. At 100 % the edge sounds nothing like the "
         "centre."},
        {"resonator", "RESONATOR", cyan, "A tuned ring, like a struck string or pipe, under the sound. 0 % is off."},
        {"shatter", "SHATTER", pink, "Digital grit: the sound crushed to fewer bits and a lower rate. 0 % is off."},
        {"halo", "HALO", violet, "Reverb: a room, a hall, or a long shimmering tail. 0 % is off."},
        {"weird", "WEIRDNESS", violet, "Unpredictability: irregular wobbles and a rougher, untamed tone."},
    }};
    return table;
}

// The genes the six bars under the macro panel show, and what each drives.
struct GeneBar
{
    int gene;
    const char* drives;
};
constexpr std::array<GeneBar, 6> geneBars{{{5, "FM index"},
                                           {8, "filter cutoff"},
                                           {16, "vowel mix"},
                                           {19, "resonator tuning"},
                                           {20, "crusher character"},
                                           {21, "reverb decay"}}};

// What every knob takes, told in each knob's tooltip.
constexpr const char* knobGestures = "\nDrag up or down; Shift-drag for fine steps; double-click or Alt-click for the "
                                     "default; right-click to learn a MIDI controller.";

void drawLeft (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area)
{
    g.drawText (s, area, juce::Justification::centredLeft, true);
}

// Buttons, toggles, tabs, boxes, lists, knobs and sliders leave the keyboard focus where it is, so that the
// computer keyboard keeps playing the on-screen keyboard; text fields, and a slider's value box when clicked to
// type into, still take it.
void leaveKeyboardFocus (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr ||
            dynamic_cast<juce::ListBox*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr)
        {
            c->setWantsKeyboardFocus (false);
            c->setMouseClickGrabsKeyboardFocus (false);
        }
        leaveKeyboardFocus (*c);
    }
}
} // namespace

namespace
{
// The computer keys' settings, shared by every window while the program runs.
struct ComputerKeys
{
    int octave = 6;
    size_t velocity = 4;
};

ComputerKeys& computerKeys()
{
    static ComputerKeys keys;
    return keys;
}

// The framework's keys, from C up: A W S E D F T G Y H U J K O L P ;
constexpr const char* computerKeyLetters = "awsedftgyhujkolp;";
} // namespace

Keyboard::Keyboard (juce::MidiKeyboardState& keys) : juce::MidiKeyboardComponent (keys, horizontalKeyboard)
{
    clock().stopTimer();
    follow();
}

void Keyboard::mouseDown (const juce::MouseEvent& e)
{
    menuPress = isMenuClick (e);
    if (!menuPress)
        juce::MidiKeyboardComponent::mouseDown (e);
    else if (onMenu != nullptr)
        onMenu();
    showKeys();
}

void Keyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (!menuPress)
        juce::MidiKeyboardComponent::mouseDrag (e);
    showKeys();
}

void Keyboard::mouseUp (const juce::MouseEvent& e)
{
    if (!menuPress)
        juce::MidiKeyboardComponent::mouseUp (e);
    showKeys();
}

bool Keyboard::keyStateChanged (bool isKeyDown)
{
    const bool used = juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
    showKeys();
    return used;
}

void Keyboard::focusLost (FocusChangeType cause)
{
    juce::MidiKeyboardComponent::focusLost (cause);
    showKeys();
}

void Keyboard::showKeys() { clock().timerCallback(); }

bool Keyboard::keyPressed (const juce::KeyPress& key)
{
    if (!key.getModifiers().isCommandDown() && !key.getModifiers().isAltDown())
    {
        switch (juce::CharacterFunctions::toLowerCase (key.getTextCharacter()))
        {
        case 'z':
            moveOctave (-1);
            return true;
        case 'x':
            moveOctave (1);
            return true;
        case 'c':
            moveVelocity (-1);
            return true;
        case 'v':
            moveVelocity (1);
            return true;
        default:
            break;
        }
    }
    const bool used = juce::MidiKeyboardComponent::keyPressed (key);
    showKeys();
    return used;
}

void Keyboard::forgetPointer()
{
    // A menu took the pointer's leaving: the key it was over would stay marked.
    const juce::Point<float> away (-1.0f, -1.0f);
    const auto now = juce::Time::getCurrentTime();
    juce::MidiKeyboardComponent::mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), away,
                                                              {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                                              0.0f, 0.0f, this, this, now, away, now, 0, false));
}

int Keyboard::octave() const { return computerKeys().octave; }

int Keyboard::velocity() const { return velocities[computerKeys().velocity]; }

void Keyboard::moveOctave (int by)
{
    const int now = std::clamp (octave() + by, lowestOctave, highestOctave);
    if (now == octave())
        return;
    // Keys held now would never see their note-off under the new octave.
    juce::MidiKeyboardComponent::focusLost (focusChangedDirectly);
    computerKeys().octave = now;
    follow();
}

void Keyboard::moveVelocity (int by)
{
    computerKeys().velocity = (size_t)std::clamp ((int)computerKeys().velocity + by, 0, (int)velocities.size() - 1);
    follow();
}

void Keyboard::follow()
{
    setKeyPressBaseOctave (octave());
    // The mouse still plays louder towards the front of a key.
    setVelocity ((float)velocity() / 127.0f, true);
    repaint();
    if (onComputerKeysChanged != nullptr)
        onComputerKeysChanged();
}

juce::String Keyboard::computerKeyFor (int note) const
{
    const int offset = note - 12 * octave();
    if (offset < 0 || offset >= (int)std::strlen (computerKeyLetters))
        return {};
    return juce::String::charToString ((juce::juce_wchar)computerKeyLetters[offset]).toUpperCase();
}

juce::String Keyboard::readout() const
{
    return "Z X  OCTAVE " + juce::MidiMessage::getMidiNoteName (12 * octave(), true, true, getOctaveForMiddleC()) +
           "     C V  VELOCITY " + juce::String (velocity());
}

void Keyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                              juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour);
    if (const auto letter = computerKeyFor (note); letter.isNotEmpty())
    {
        g.setColour (textColour.withAlpha (0.75f));
        g.setFont (juce::Font (std::min (10.0f, getKeyWidth() * 0.4f), juce::Font::bold));
        // Above the note's name, below the black keys.
        g.drawText (letter, area.withTrimmedBottom (12.0f), juce::Justification::centredBottom, false);
    }
}

void Keyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                              juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour);
    if (const auto letter = computerKeyFor (note); letter.isNotEmpty())
    {
        g.setColour (text);
        g.setFont (juce::Font (std::min (10.0f, area.getWidth() * 0.55f), juce::Font::bold));
        g.drawText (letter, area.withTrimmedBottom (3.0f), juce::Justification::centredBottom, false);
    }
}

juce::String Keyboard::getTooltip()
{
    juce::String tip ("Play with the computer keys A to ; (the letters on the keys). Z and X move them an octave, "
                      "C and V change their velocity. Right-click for tunings.");
    return tuning.isEmpty() ? tip : "Tuning: " + tuning + ". " + tip;
}

juce::File DialogFolder::start() const
{
    if (last.isDirectory())
        return last;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File DialogFolder::saveStart() const
{
    if (last.isDirectory())
        return last;
    const auto sounds = userSoundFolder();
    return sounds.createDirectory().wasOk() && sounds.isDirectory() ? sounds : start();
}

void DialogFolder::used (const juce::File& chosen) { last = chosen.getParentDirectory(); }

Editor::Editor (KaveluneProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), tooltips (this, 400), galaxy (p), performance (p), browser (p),
      keyboard (p.keyboardState)
{
    setLookAndFeel (&look);

    addAndMakeVisible (galaxy);
    addChildComponent (performance);
    addAndMakeVisible (browser);
    addAndMakeVisible (keyboard);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        addAndMakeVisible (sliders[i]);
        addAndMakeVisible (labels[i]);
    }
    for (auto* b : {&newStars, &capture, &undo, &home, &panic, &save, &load, &previous, &next, &perform})
        addAndMakeVisible (*b);
    addAndMakeVisible (audition);
    addAndMakeVisible (soundLabel);
    addAndMakeVisible (abButton);
    addAndMakeVisible (copyButton);
    addAndMakeVisible (slotLabel);
    addAndMakeVisible (infoLabel);
    addAndMakeVisible (sizeButton);

    keyboard.setName ("keyboard");
    keyboard.setAvailableRange (36, 96);
    keyboard.setLowestVisibleKey (48);
    keyboard.setWantsKeyboardFocus (true);
    // The first to take the focus when the window gets it.
    keyboard.setExplicitFocusOrder (1);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xFFC5CEDB));
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xFF0D1520));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, cyan.withAlpha (0.6f));
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, violet.withAlpha (0.2f));

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& m = macros()[i];
        auto& slider = sliders[i];
        auto& label = labels[i];
        auto* parameter = processor.parameters.getParameter (m.id);

        slider.setName (m.id);
        slider.learnFrom (processor);
        slider.setTitle (m.title);
        slider.getProperties().set ("accent", (juce::int64)m.accent.getARGB());
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 19);
        slider.setTextValueSuffix (" %");
        slider.setScrollWheelEnabled (false);
        // Double-click and Alt-click both return to the default.
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        slider.setTooltip (juce::String (m.tooltip) + knobGestures);

        label.setText (m.title, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, m.accent.withAlpha (0.8f));
        label.setFont (juce::Font (10.5f, juce::Font::bold));

        attachments[i] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, m.id, slider);

        // After the attachment, which installs the parameter's own text functions.
        slider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)); };
        slider.valueFromTextFunction = [] (const juce::String& t) { return t.getDoubleValue() / 100.0; };
        slider.updateText();
    }

    for (auto& slider : sliders)
        learnables.push_back (&slider);
    for (auto* control : performance.learnables())
        learnables.push_back (control);
    for (auto* control : learnables)
        control->onLearnChanged = [this] { followPlaying(); };
    keyboard.onComputerKeysChanged = [this] { repaintDesign (keysArea()); };
    keyboard.onMenu = [this]
    {
        tuningMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&keyboard),
                                    [safe = juce::Component::SafePointer<Editor> (this)] (int item)
                                    {
                                        if (safe == nullptr)
                                            return;
                                        safe->keyboard.forgetPointer();
                                        safe->chooseTuning (item);
                                    });
    };

    audition.setToggleState (true, juce::dontSendNotification);
    audition.setTooltip ("While on, dragging the star plays a C so you hear where you are going, unless you are "
                         "already playing notes.");

    capture.getProperties().set ("primary", true);
    capture.setTooltip ("Keep the sound you hear as the new centre of the galaxy and explore on from it. UNDO goes "
                        "back.");
    newStars.setTooltip ("New directions to explore around the same centre: move the star outward to hear them.");
    home.setTooltip ("Move the star back to the centre: the sound without mutation.");
    undo.setTooltip ("Go back to the sound before the last sound change (a pick, CAPTURE, NEW STARS, LOAD). Click "
                     "again to come forward.");
    panic.setTooltip ("Silence every note at once, echoes and reverb included.");
    save.setTooltip ("Save the sound you hear under a name of your own; it shows under \"My sounds\". Ctrl+S saves "
                     "it again in the standalone app.");
    load.setTooltip ("Open a sound file (.kavelune).");
    previous.setTooltip ("The previous factory sound; with a search or a category on, the previous sound in the list.");
    next.setTooltip ("The next factory sound; with a search or a category on, the next sound in the list.");

    perform.setClickingTogglesState (true);
    perform.onClick = [this]
    {
        const bool on = perform.getToggleState();
        performance.setVisible (on);
        galaxy.setVisible (!on);
    };
    perform.setTooltip ("Show the wheels and the pattern player in place of the galaxy; click again for the galaxy.");

    newStars.onClick = [this]
    {
        snapshot();
        processor.newBranches();
        processor.sounds.recordWhole();
        refresh();
    };
    capture.onClick = [this]
    {
        snapshot();
        processor.captureSound();
        processor.sounds.recordWhole();
        refresh();
    };
    undo.onClick = [this] { undoOrRedo(); };
    abButton.setName ("compare");
    abButton.setTooltip ("Switch between the sound you are on and the one held in the other slot.");
    abButton.onClick = [this]
    {
        compare.switchSlots (processor.sounds);
        refresh();
    };
    copyButton.setName ("copySlot");
    copyButton.setTooltip ("Hold the sound you are on in the other slot too.");
    copyButton.onClick = [this]
    {
        compare.copyAcross (processor.sounds);
        refresh();
    };
    slotLabel.setName ("slot");
    slotLabel.setJustificationType (juce::Justification::centred);
    slotLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    slotLabel.setColour (juce::Label::textColourId, cyan);
    slotLabel.setTooltip ("The slot the sound you hear is in: A or B.");
    // A pick ends a search: the computer keyboard plays again.
    browser.onPick = [this] (int index)
    {
        pickFactory (index);
        keysToKeyboard();
    };
    browser.onPickFile = [this] (const juce::File& file)
    {
        loadFile (file);
        keysToKeyboard();
    };
    browser.onSearchDone = [this] { keysToKeyboard(); };
    warn = [this] (const juce::String& title, const juce::String& message)
    {
        // The window paints itself again once the box is gone, not only when the pointer next moves.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, this,
                                                juce::ModalCallbackFunction::create (
                                                    [safe = juce::Component::SafePointer<Editor> (this)] (int)
                                                    {
                                                        if (safe != nullptr)
                                                            safe->repaint();
                                                    }));
    };
    ask = [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, title, message, "Replace", "Cancel", this,
            juce::ModalCallbackFunction::create (
                [answer, safe = juce::Component::SafePointer<Editor> (this)] (int result)
                {
                    if (safe != nullptr)
                        safe->repaint();
                    answer (result != 0);
                }));
    };
    passKeyToHost = [this] (const juce::KeyPress& key)
    {
        const auto format = processor.wrapperType;
        return format != juce::AudioProcessor::wrapperType_Standalone &&
               format != juce::AudioProcessor::wrapperType_Undefined && passKeyToHostWindow (*this, key);
    };
    hostFrameActive = [this]
    {
        const auto format = processor.wrapperType;
        return format != juce::AudioProcessor::wrapperType_Standalone &&
               format != juce::AudioProcessor::wrapperType_Undefined && hostWindowHasFocus (*this);
    };
    home.onClick = [this]
    {
        processor.sounds.poll();
        processor.setPhysical ("x", 0.5f, true);
        processor.setPhysical ("y", 0.5f, true);
        processor.sounds.recordWhole();
    };
    panic.onClick = [this]
    {
        processor.screenKeys.releaseAll();
        processor.panicRequested.store (true);
    };
    // With the list narrowed (a search, a category, the favourites) they step through what it shows.
    previous.onClick = [this]
    {
        if (browser.filtered())
            browser.pickNearby (-1);
        else
            stepFactory (kav::numPresets - 1);
    };
    next.onClick = [this]
    {
        if (browser.filtered())
            browser.pickNearby (1);
        else
            stepFactory (kav::numPresets + 1);
    };
    save.onClick = [this] { fileDialog (true); };
    sizeButton.setName ("windowSize");
    sizeButton.setTooltip ("The window's size. Everything grows and shrinks together; the size picked here is "
                           "remembered. Dragging the corner resizes freely.");
    sizeButton.onClick = [this]
    {
        sizeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sizeButton),
                                  [safe = juce::Component::SafePointer<Editor> (this)] (int percent)
                                  {
                                      if (safe != nullptr && percent > 0)
                                          safe->chooseSize (percent);
                                  });
    };
    load.onClick = [this] { fileDialog (false); };
    audition.onClick = [this]
    {
        const bool on = audition.getToggleState();
        galaxy.auditionEnabled = on;
        if (!on)
            processor.auditionHeld.store (false);
    };
    // The computer keyboard plays the on-screen keyboard again after every click on the galaxy.
    galaxy.onRelease = [this] { keyboard.grabKeyboardFocus(); };
    galaxy.onTrailPick = [this] (std::size_t step)
    {
        if (step < processor.sounds.history.size())
            processor.sounds.returnTo (processor.sounds.history.at (step));
        refresh();
    };

    soundLabel.setFont (juce::Font (22.0f, juce::Font::bold));
    soundLabel.setColour (juce::Label::textColourId, text);
    infoLabel.setFont (juce::Font (10.0f));
    infoLabel.setColour (juce::Label::textColourId, muted);

    // Views built before they had a parent take the window's look now (slider text boxes and combo-box labels
    // copy their colours when they are made).
    sendLookAndFeelChange();
    leaveKeyboardFocus (*this);
    // Not a child until its tab first shows.
    leaveKeyboardFocus (performance.rhythm);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Every pixel is painted, so the host need not paint behind the window.
    setOpaque (true);

    setResizable (true, true);
    // From three quarters of the designed size (and the smallest window the layout was made for) to twice it.
    setResizeLimits (900, 645, 2 * windowsize::designWidth, 2 * windowsize::designHeight);
    setSize (windowsize::designWidth, windowsize::designHeight);
    // The player's remembered size, else at first opening the desktop's scale.
    if (int percent = windowsize::remembered(); percent > 0 || (percent = initialSize()) != 100)
        setSizeChoice (percent);
    showSizeChoice();

    // One clock for the whole window: the views' own timers would each wake the message thread on their own.
    galaxy.stopTimer();
    performance.wheels.stopTimer();
    performance.rhythm.stopTimer();

    startTimerHz (refreshHz);
    frames = juce::VBlankAttachment (this, [this] { onFrame(); });
    refresh();
    // Presses anywhere in the window, also on its children, wake the clock.
    addMouseListener (this, true);
}

void Editor::onFrame()
{
    // The frames drive the clock from now on: its own timer would wake the message thread besides them.
    if (isTimerRunning())
        stopTimer();
    // Within a few milliseconds of its time: frames come every 7 to 17 ms.
    if (juce::Time::getMillisecondCounter() - lastTick + 4 >= (juce::uint32)interval)
        timerCallback();
}

void Editor::parentHierarchyChanged()
{
    // In another window the frames may not come at once: the timer stands in until they do.
    if (!isTimerRunning())
        startTimer (interval);
}

Editor::~Editor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (this);
    // No preview may outlive the window, nor a learn that only the window shows.
    processor.auditionHeld.store (false);
    processor.cancelLearning();
    setLookAndFeel (nullptr);
}

void Editor::snapshot()
{
    // A change the history has not taken in yet stays a step of its own.
    processor.sounds.poll();
    soundUndo.snapshot (processor);
}

int Editor::initialSize()
{
    // The desktop's wish beyond the scale the framework gives its windows already.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const double applied =
        (display != nullptr ? display->scale : 1.0) * (double)juce::Desktop::getInstance().getGlobalScaleFactor();
    return windowsize::choiceFor (
        windowsize::desktopScale (desktopResources(), juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {})),
        applied);
}

juce::PopupMenu Editor::sizeMenu() const
{
    juce::PopupMenu menu;
    for (const int percent : windowsize::choices)
        menu.addItem (percent, juce::String (percent) + " %", true, percent == sizeChoice());
    return menu;
}

int Editor::sizeChoice() const
{
    for (const int percent : windowsize::choices)
        if (getWidth() == juce::roundToInt (windowsize::designWidth * percent / 100.0) &&
            getHeight() == juce::roundToInt (windowsize::designHeight * percent / 100.0))
            return percent;
    return 0;
}

void Editor::setSizeChoice (int percent)
{
    if (std::find (windowsize::choices.begin(), windowsize::choices.end(), percent) == windowsize::choices.end())
        return;
    setSize (juce::roundToInt (windowsize::designWidth * percent / 100.0),
             juce::roundToInt (windowsize::designHeight * percent / 100.0));
}

void Editor::chooseSize (int percent)
{
    setSizeChoice (percent);
    windowsize::remember (percent);
    showSizeChoice();
}

void Editor::showSizeChoice()
{
    sizeButton.setButtonText ("SIZE " + juce::String (juce::roundToInt (scale * 100.0f)) + " %");
}

void Editor::stepFactory (int offset)
{
    snapshot();
    processor.loadFactoryPreset ((processor.getCurrentProgram() + offset) % kav::numPresets, true);
    processor.sounds.recordWhole();
    refresh();
}

void Editor::pickFactory (int index)
{
    snapshot();
    processor.loadFactoryPreset ((index + kav::numPresets) % kav::numPresets, true);
    processor.sounds.recordWhole();
    refresh();
}

void Editor::undoOrRedo()
{
    // Swaps, so that a second click redoes.
    processor.sounds.poll();
    soundUndo.undo (processor);
    processor.sounds.recordWhole();
    refresh();
}

void Editor::keysToKeyboard()
{
    if (keyboard.isShowing() && !keyboard.hasKeyboardFocus (false))
        keyboard.grabKeyboardFocus();
}

namespace
{
bool inTextField (const juce::MouseEvent& e)
{
    return dynamic_cast<juce::TextEditor*> (e.originalComponent) != nullptr ||
           e.originalComponent->findParentComponentOfClass<juce::TextEditor>() != nullptr;
}
} // namespace

void Editor::mouseUp (const juce::MouseEvent& e)
{
    // After a click anywhere but in a text field, and unless a value box or a menu opened, the computer keyboard
    // plays the on-screen keyboard.
    if (!inTextField (e) && juce::Component::getCurrentlyModalComponent() == nullptr)
        keysToKeyboard();
}

void Editor::globalFocusChanged (juce::Component*) { keysWhenActive(); }

void Editor::keysWhenActive()
{
    auto* peer = getPeer();
    if (peer == nullptr || !keyboard.isShowing() || keyboard.hasKeyboardFocus (false))
        return;
    // Only while this window is the one the player works in: a plug-in window leaves the host's keys alone
    // unless the host's frame around it is the active window.
    if (!peer->isFocused() && (hostFrameActive == nullptr || !hostFrameActive()))
        return;
    // An open menu or dialog, and a text field being typed into, keep the keys.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (dynamic_cast<juce::TextEditor*> (focused) != nullptr || focused->getPeer() != peer))
        return;
    // Whatever else in the window holds the keys gives them back: the standalone's own buttons at launch, a value
    // box once its editing ended, a performance view brought to the front.
    keyboard.grabKeyboardFocus();
}

bool Editor::keyPressed (const juce::KeyPress& key)
{
    // In a plug-in Ctrl+S stays the host's, which saves the project with the sound in it.
    if (key == juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0) &&
        processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        saveAgain();
        return true;
    }
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y walk the sound history.
    const auto command = juce::ModifierKeys::commandModifier;
    const bool back = key == juce::KeyPress ('z', command, 0);
    if (back || key == juce::KeyPress ('z', command | juce::ModifierKeys::shiftModifier, 0) ||
        key == juce::KeyPress ('y', command, 0))
    {
        if (back)
            processor.sounds.back();
        else
            processor.sounds.forward();
        refresh();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && processor.controllerBindings.learning() >= 0)
    {
        processor.cancelLearning();
        followPlaying();
        return true;
    }
    // A plug-in window that holds the keyboard would otherwise keep the host's own shortcuts from it.
    return passKeyToHost != nullptr && passKeyToHost (key);
}

juce::File withSoundExtension (const juce::File& file)
{
    // Appended rather than swapped: "Deep.Wormhole" is a name, not a file type.
    return file.hasFileExtension (".kavelune")
               ? file
               : file.getParentDirectory().getChildFile (file.getFileName() + ".kavelune");
}

juce::File Editor::proposedSaveFile() const
{
    // A loaded own sound is proposed where it lies, so SAVE then Enter saves it again.
    if (const auto own = ownSoundFile(); own != juce::File())
        return own;
    auto name = juce::File::createLegalFileName (processor.soundName()).trim();
    if (name.isEmpty())
        name = "Discovery";
    return dialogFolder.saveStart().getChildFile (name + ".kavelune");
}

juce::File Editor::ownSoundFile() const
{
    auto file = processor.ownSoundFile();
    // After a restore only the name is known: the player's folder holds it, if anywhere.
    if (file == juce::File() && processor.ownSoundName().isNotEmpty())
        file = userSoundFolder().getChildFile (processor.ownSoundName() + ".kavelune");
    return file.existsAsFile() ? file : juce::File();
}

void Editor::saveChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto target = withSoundExtension (chosen);
    // The loaded own sound is saved again without asking; any other file that exists is only replaced if the
    // player says so.
    if (target.exists() && target != ownSoundFile())
    {
        ask ("Replace sound?",
             "\"" + target.getFileName() + "\" already exists in " + target.getParentDirectory().getFullPathName() +
                 ". Replace it with the sound you hear?",
             [safe = juce::Component::SafePointer<Editor> (this), target] (bool replace)
             {
                 if (safe != nullptr && replace)
                     safe->writeSound (target);
             });
        return;
    }
    writeSound (target);
}

void Editor::writeSound (const juce::File& target)
{
    if (!processor.savePatchFile (target))
        warn ("Save failed", "The sound could not be saved here.");
    // The new sound shows in the list if it went into the player's folder.
    browser.rescan();
    refresh();
}

void Editor::saveAgain()
{
    if (const auto own = ownSoundFile(); own != juce::File())
        writeSound (own);
    else
        fileDialog (true);
}

void Editor::fileDialog (bool saving)
{
    const auto start = saving ? dialogFolder.saveStart() : dialogFolder.start();
    chooser = std::make_unique<juce::FileChooser> (saving ? "Save KAVELUNE sound" : "Load KAVELUNE sound",
                                                   saving ? proposedSaveFile() : start, "*.kavelune", true);

    // Replacing a file is asked about here, once the extension is known.
    const int modes = saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    const auto chosen = [safe = juce::Component::SafePointer<Editor> (this), saving] (const juce::FileChooser& fc)
    {
        auto* editor = safe.getComponent();
        if (editor != nullptr)
            editor->repaint();
        const auto file = fc.getResult();
        if (editor == nullptr || file == juce::File())
            return;
        editor->dialogFolder.used (file);

        if (saving)
            editor->saveChosen (file);
        else
            editor->loadFile (file);
    };
    chooser->launchAsync (modes, chosen);
}

juce::PopupMenu Editor::tuningMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (loadScaleItem, "Load scale (.scl)...");
    menu.addItem (loadMappingItem, "Load keyboard mapping (.kbm)...");
    menu.addItem (standardTuningItem, "Standard tuning", true, processor.tuningName().isEmpty());
    menu.addSeparator();
    menu.addItem (followProgramChangeItem, "Follow MIDI program change", true, processor.followsProgramChanges());
    return menu;
}

void Editor::chooseTuning (int item)
{
    if (item == loadScaleItem || item == loadMappingItem)
        tuningDialog (item == loadMappingItem);
    else if (item == followProgramChangeItem)
        processor.followProgramChanges (!processor.followsProgramChanges());
    else if (item == standardTuningItem)
    {
        processor.useStandardTuning();
        followPlaying();
    }
}

void Editor::tuningDialog (bool mapping)
{
    chooser = std::make_unique<juce::FileChooser> (mapping ? "Load keyboard mapping" : "Load scale",
                                                   dialogFolder.start(), mapping ? "*.kbm" : "*.scl", true);
    const auto chosen = [safe = juce::Component::SafePointer<Editor> (this), mapping] (const juce::FileChooser& fc)
    {
        auto* editor = safe.getComponent();
        if (editor != nullptr)
            editor->repaint();
        const auto file = fc.getResult();
        if (editor == nullptr || file == juce::File())
            return;
        editor->dialogFolder.used (file);
        editor->loadTuningFile (file, mapping);
    };
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, chosen);
}

bool Editor::loadTuningFile (const juce::File& file, bool mapping)
{
    juce::String error;
    const bool loaded =
        mapping ? processor.loadKeyboardMappingFile (file, error) : processor.loadScaleFile (file, error);
    if (!loaded)
        warn ("Tuning not loaded", error);
    followPlaying();
    return loaded;
}

void Editor::loadFile (const juce::File& file)
{
    // Taken even if the load then fails.
    snapshot();
    if (!processor.loadPatchFile (file))
        warn ("Load failed", "Choose a valid KAVELUNE sound file (maximum 1 MB).");
    processor.sounds.recordWhole();
    refresh();
}

void Editor::resized()
{
    // One scale of the designed layout: laid out at the window's size over that scale (the designed 1280 x 860,
    // longer on one side when the window's shape differs) and drawn through it, text and knobs included.
    scale = std::min ((float)getWidth() / (float)windowsize::designWidth,
                      (float)getHeight() / (float)windowsize::designHeight);
    if (scale <= 0.0f)
        scale = 1.0f;
    designWidth = std::max (windowsize::designWidth, juce::roundToInt ((float)getWidth() / scale));
    designHeight = std::max (windowsize::designHeight, juce::roundToInt ((float)getHeight() / scale));
    const auto transform = juce::AffineTransform::scale (scale);
    for (auto* child : getChildren())
        if (child != &tooltips && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            child->setTransform (transform);

    const int W = designWidth;
    const int H = designHeight;

    mainHeight = H - 366;

    browser.setBounds (20, top, leftWidth, H - top - 110);

    galaxyArea = {leftWidth + 34, top, W - leftWidth - rightWidth - 66, mainHeight};
    galaxy.setBounds (galaxyArea);
    const int gx = galaxyArea.getX();
    const int gw = galaxyArea.getWidth();
    // The button row keeps the galaxy's top 37 pixels.
    performance.setBounds (gx, top + 37, gw, std::max (mainHeight - 37, 0));
    stripArea = {gx, H - 235, W - 20 - gx, 125};

    const int rowY = top + 3;
    const int b = 82;
    newStars.setBounds (gx + 5, rowY, b, 27);
    capture.setBounds (gx + b + 10, rowY, b, 27);
    undo.setBounds (gx + 2 * b + 15, rowY, 52, 27);
    home.setBounds (gx + 2 * b + 72, rowY, 52, 27);
    audition.setBounds (gx + 2 * b + 130, rowY, 86, 27);
    perform.setBounds (gx + 2 * b + 219, rowY, 78, 27);

    const int rx = W - 20 - rightWidth;
    const int half = rightWidth / 2;
    const int row = (mainHeight - 26) / 3;
    const int knob = std::min (row, 138) - 20;
    for (int i = 0; i < 6; ++i)
    {
        const int r = i / 2;
        const int c = i % 2;
        labels[(size_t)i].setBounds (rx + c * half, top + r * row + 8, half, 18);
        sliders[(size_t)i].setBounds (rx + c * half + (half - 94) / 2, top + r * row + 28, 94, knob);
    }

    const int sx = stripArea.getX();
    const int sy = stripArea.getY();
    const int col = stripArea.getWidth() / 5;
    for (int k = 0; k < 5; ++k)
    {
        labels[(size_t)(6 + k)].setBounds (sx + k * col + 3, sy + 6, col - 6, 17);
        sliders[(size_t)(6 + k)].setBounds (sx + k * col + (col - 80) / 2, sy + 24, 80, 88);
    }

    keyboard.setBounds (20, H - 91, W - 40, 59);
    // The 36 white keys fill the width exactly.
    keyboard.setKeyWidth ((float)(W - 40) / 36.0f);

    soundLabel.setBounds (leftWidth + 34, 15, W - leftWidth - 270, 32);
    previous.setBounds (leftWidth + 37, 59, 30, 25);
    next.setBounds (leftWidth + 73, 59, 30, 25);
    // Clear of the A/B slot letter.
    infoLabel.setBounds (leftWidth + 115, 58, W - leftWidth - 521, 26);
    slotLabel.setBounds (W - 402, 58, 20, 26);
    abButton.setBounds (W - 380, 59, 44, 25);
    copyButton.setBounds (W - 332, 59, 80, 25);
    save.setBounds (W - 185, 18, 76, 28);
    load.setBounds (W - 100, 18, 76, 28);
    panic.setBounds (W - 100, 58, 76, 27);
    sizeButton.setBounds (W - 130, H - 27, 76, 22);
    showSizeChoice();
}

juce::Rectangle<int> Editor::hintArea() const
{
    return {stripArea.getX() + 8, designHeight - 109, stripArea.getWidth() - 16, 14};
}

juce::Rectangle<int> Editor::keysArea() const { return {designWidth - 320, designHeight - 109, 300, 14}; }

juce::Rectangle<int> Editor::meterArea() const { return {designWidth - 246, 68, 52, 5}; }

juce::Rectangle<int> Editor::voicesArea() const { return {designWidth - 243, 76, 50, 12}; }

juce::Rectangle<int> Editor::genesArea() const
{
    const int cell = (rightWidth - 28) / 6;
    return {designWidth - rightWidth - 7, top + mainHeight - 15, 6 * cell + 2, 5};
}

// The bars are 3 pixels high: the pointer finds them a little above and below.
juce::Rectangle<int> Editor::meterHitArea() const { return meterArea().expanded (3, 5); }

juce::Rectangle<int> Editor::genesHitArea() const { return genesArea().expanded (0, 5); }

juce::String Editor::getTooltip() { return tooltipAt ((getMouseXYRelative().toFloat() / scale).toInt()); }

void Editor::repaintDesign (juce::Rectangle<int> area)
{
    repaint (area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());
}

juce::String Editor::tooltipAt (juce::Point<int> at)
{
    if (meterHitArea().contains (at))
    {
        const auto peak = meterLevel > 0.0f ? juce::String (juce::Decibels::gainToDecibels (meterLevel), 1) + " dBFS"
                                            : juce::String ("silence");
        return "Output peak: " + peak +
               ". The bar is full from -9 dBFS and turns red for a moment when the output "
               "reaches 0 dBFS.";
    }
    if (voicesArea().contains (at))
        return juce::String (shownVoices) + " of " + juce::String (kav::Engine::numVoices) + " voices sounding.";
    if (genesHitArea().contains (at))
    {
        const int cell = (rightWidth - 28) / 6;
        const int j = std::clamp ((at.x - (designWidth - rightWidth - 6)) / cell, 0, 5);
        const auto& bar = geneBars[(size_t)j];
        return "Gene " + juce::String (bar.gene) + ", " + bar.drives + ": " +
               juce::String (juce::roundToInt (shownGenes[(size_t)j] * 100.0f)) +
               " %. The six bars show genes of the sound you hear, star and wheels included.";
    }
    return {};
}

std::array<float, 6> Editor::genesNow() const
{
    const auto genome =
        kav::genome (kav::applyWheels (processor.controls(), shownPitchWheel (processor), shownModWheel (processor)));
    std::array<float, 6> genes{};
    for (size_t j = 0; j < genes.size(); ++j)
        genes[j] = genome[(size_t)geneBars[j].gene];
    return genes;
}

namespace
{
// What a bar of this length looks like: lengths closer than a 256th of a pixel draw the same.
int drawnLength (float length) { return juce::roundToInt (length * 256.0f); }

std::pair<bool, int> meterLook (float level) { return {level > 0.7f, drawnLength (std::min (level * 140.0f, 50.0f))}; }
} // namespace

bool Editor::processorMoved()
{
    // Every parameter and every read-out the window and its views show.
    size_t i = 0;
    bool moved = false;
    const auto follow = [&] (float v)
    {
        if (i == followed.size())
        {
            followed.push_back (v);
            moved = true;
        }
        else if (followed[i] != v)
        {
            followed[i] = v;
            moved = true;
        }
        ++i;
    };
    for (auto* parameter : processor.getParameters())
        follow (parameter->getValue());
    follow (processor.outputPeak.load());
    follow ((float)processor.activeVoices.load());
    follow ((float)processor.scopeWrite.load());
    follow (processor.scope[(size_t)((processor.scopeWrite.load() + 127) & 127)].load());
    follow ((float)processor.displayStep.load());
    follow (processor.displayTempo.load());
    follow (processor.displayLocked.load() ? 1.0f : 0.0f);
    follow (processor.displayHostTempo.load() ? 1.0f : 0.0f);
    follow (shownPitchWheel (processor));
    follow (shownModWheel (processor));
    follow (processor.modified.load() ? 1.0f : 0.0f);
    return moved;
}

void Editor::paintBackdrop (juce::Graphics& g)
{
    const int W = designWidth;
    const int H = designHeight;

    g.fillAll (background);

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xFF151C2D), 0.0f, 0.0f, background, (float)W, 100.0f, false));
    g.fillRect (0, 0, W, 96);

    g.setColour (edge.withAlpha (0.5f));
    g.drawHorizontalLine (96, 20.0f, (float)(W - 20));

    g.setFont (juce::Font (23.0f));
    g.setColour (cyan);
    drawLeft (g, "K A V E L U N E", {24, 19, leftWidth - 4, 32});
    g.setFont (juce::Font (8.5f));
    g.setColour (muted);
    drawLeft (g, "GENETIC CONSTELLATION INSTRUMENT", {25, 55, leftWidth - 4, 18});
    g.setColour (violet.withAlpha (0.8f));
    drawLeft (g, "v0.3.0   /   PERFORMANCE BUILD", {25, 76, leftWidth - 4, 14});

    g.setColour (panel);
    g.fillRoundedRectangle (juce::Rectangle<int> (W - rightWidth - 20, top, rightWidth, mainHeight).toFloat(), 12.0f);
    g.fillRoundedRectangle (stripArea.toFloat(), 12.0f);

    const int sx = stripArea.getX();
    const int sy = stripArea.getY();
    g.setColour (edge.withAlpha (0.6f));
    for (int k = 1; k <= 4; ++k)
        g.drawVerticalLine (sx + (k * stripArea.getWidth()) / 5, (float)(sy + 13), (float)(sy + 125 - 13));

    // The gene tracks; the bars over them follow the sound.
    const int cell = (rightWidth - 28) / 6;
    const int bar = cell - 4;
    const int barY = top + mainHeight - 14;
    g.setColour (edge);
    for (int j = 0; j < 6; ++j)
        g.fillRoundedRectangle ((float)(W - rightWidth - 6 + j * cell), (float)barY, (float)bar, 3.0f, 1.0f);

    g.setFont (juce::Font (8.5f));
    g.setColour (muted);
    g.drawText (hint, hintArea(), juce::Justification::centred, true);
    g.drawText (keyboard.readout(), keysArea(), juce::Justification::centredRight, true);

    g.setColour (edge);
    g.fillRoundedRectangle ((float)(W - 245), 69.0f, 50.0f, 3.0f, 1.0f);

    g.setFont (juce::Font (9.0f));
    g.setColour (muted);
    drawLeft (g, "SOMETHING UNKNOWN. SOMETHING YOU REMEMBER.", {22, H - 23, W - 290, 16});
}

void Editor::paint (juce::Graphics& g)
{
    const int W = designWidth;
    // Drawn as designed, at the window's one scale.
    g.addTransform (juce::AffineTransform::scale (scale));

    backdrop.draw (g, {0, 0, designWidth, designHeight}, hint.hashCode64() ^ keyboard.readout().hashCode64(), true,
                   [this] (juce::Graphics& layer) { paintBackdrop (layer); });

    const int cell = (rightWidth - 28) / 6;
    const int bar = cell - 4;
    const int barY = top + mainHeight - 14;
    for (int j = 0; j < 6; ++j)
    {
        const int x = W - rightWidth - 6 + j * cell;
        g.setColour (accents[(size_t)j].withAlpha (0.7f));
        g.fillRoundedRectangle ((float)x, (float)barY, shownGenes[(size_t)j] * (float)bar, 3.0f, 1.0f);
    }

    g.setColour (shownClip ? clipRed : shownMeter > 0.7f ? amber : cyan);
    g.fillRoundedRectangle ((float)(W - 245), 69.0f, shownClip ? 50.0f : std::min (shownMeter * 140.0f, 50.0f), 3.0f,
                            1.0f);

    g.setFont (juce::Font (9.0f));
    g.setColour (muted);
    g.drawText (juce::String (shownVoices) + " / 12", voicesArea(), juce::Justification::centred, true);
}

void Editor::timerCallback()
{
    lastTick = juce::Time::getMillisecondCounter();
    // The computer keyboard plays from the moment the window is active, before any click.
    keysWhenActive();
    processor.screenKeys.showHostNotes();
    keyboard.showKeys();
    clipTicks = std::max (clipTicks - 1, 0);
    refresh();

    galaxy.timerCallback();
    performance.wheels.timerCallback();
    performance.rhythm.timerCallback();

    // With nothing to follow for a second the window looks less often; anything that moves (a parameter, a
    // read-out, a falling meter) brings back the full rate at once.
    const bool meterFalls =
        meterLook (meterLevel) != meterLook (std::max (meterLevel * 0.88f, processor.outputPeak.load()));
    // The clip state is let go at the window's full rate.
    quietTicks = processorMoved() || meterFalls || clipTicks > 0 ? 0 : quietTicks + 1;
    interval = quietTicks >= 20 ? 1000 / idleRefreshHz : 1000 / refreshHz;
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void Editor::mouseDown (const juce::MouseEvent& e)
{
    // A control's menu hands the keys back to whatever held them when it opened: the on-screen keyboard, so that
    // it plays afterwards and Escape reaches the window while a learn waits.
    if (isMenuClick (e) && !inTextField (e))
        keysToKeyboard();
    // A press starts a drag or an action: follow it from the first event, whatever the rate was.
    quietTicks = 0;
    timerCallback();
}

namespace
{
juce::String hintFor (const juce::String& learning, const juce::String& tuning)
{
    if (learning.isNotEmpty())
        return "MOVE A CONTROLLER FOR " + learning.toUpperCase() + "  /  ESC CANCELS";
    const juce::String explore ("MOVE OUTWARD TO MUTATE  /  CAPTURE TO KEEP EXPLORING");
    return tuning.isEmpty() ? explore : explore + "  /  TUNED TO " + tuning.toUpperCase();
}
} // namespace

void Editor::followPlaying()
{
    for (auto* control : learnables)
        control->follow();

    const int learning = processor.controllerBindings.learning();
    const auto tuning = processor.tuningName();
    if (learning == shownLearning && tuning == shownTuning && hint.isNotEmpty())
        return;
    shownLearning = learning;
    shownTuning = tuning;
    keyboard.tuning = tuning;

    // The control's own caption, else the parameter's name.
    juce::String learned;
    if (learning >= 0)
    {
        learned = kav::parameterTable()[(size_t)learning].name;
        for (auto* control : learnables)
            if (control->parameter() == learning && control->component().getTitle().isNotEmpty())
                learned = control->component().getTitle();
    }
    const auto now = hintFor (learned, tuning);
    if (now != hint)
    {
        hint = now;
        repaintDesign (hintArea());
    }
}

void Editor::refresh()
{
    processor.sounds.poll();
    if (const auto version = processor.sounds.history.version(); version != trailVersion)
    {
        trailVersion = version;
        galaxy.showTrail (trailOf (processor.sounds.history));
    }

    // Jumps up at once, falls by 12 % per tick.
    meterLevel = std::max (meterLevel * 0.88f, processor.outputPeak.load());

    if (processor.outputPeak.load() >= clipLevel)
        clipTicks = clipHoldTicks;

    const auto name = processor.soundName();
    soundLabel.setText (name + (processor.modified.load() ? " *" : ""), juce::dontSendNotification);
    // A long name may not fit the header.
    if (soundLabel.getTooltip() != name)
        soundLabel.setTooltip (name);

    const auto c = processor.controls();
    const int f = (int)processor.parameters.getRawParameterValue ("factory")->load();
    // An own sound is the player's, whichever factory sound it grew from.
    const juce::String category = processor.ownSoundName().isNotEmpty() ? juce::String ("My sounds")
                                  : f >= 0 && f < kav::numPresets ? juce::String (kav::presets[(size_t)f].category)
                                                                  : juce::String ("Your own discovery");
    infoLabel.setText (category + "   /   SEED " + juce::String (c.seed), juce::dontSendNotification);

    followPlaying();

    undo.setEnabled (soundUndo.canUndo());
    slotLabel.setText (compare.slotName(), juce::dontSendNotification);
    copyButton.setButtonText (compare.copyCaption());
    // Sounds of the legacy engine cannot be captured.
    capture.setEnabled (c.engine != kav::legacyEngine);
    galaxy.auditionEnabled = audition.getToggleState();
    browser.sync();

    // Only the read-outs that look different are painted again; the children repaint themselves.
    if (meterLook (meterLevel) != meterLook (shownMeter) || (clipTicks > 0) != shownClip)
    {
        shownMeter = meterLevel;
        shownClip = clipTicks > 0;
        repaintDesign (meterArea());
    }

    const int voices = processor.activeVoices.load();
    if (voices != shownVoices)
    {
        shownVoices = voices;
        repaintDesign (voicesArea().expanded (1));
    }

    const auto genes = genesNow();
    const float bar = (float)((rightWidth - 28) / 6 - 4);
    for (size_t j = 0; j < genes.size(); ++j)
        if (drawnLength (genes[j] * bar) != drawnLength (shownGenes[j] * bar))
        {
            shownGenes = genes;
            repaintDesign (genesArea());
            break;
        }
}
