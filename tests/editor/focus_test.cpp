/*
 * Checks where the editor's keystrokes end up: in its on-screen keyboard, in a text field, or in
 * the host through `passKeyToHost`. The `Focus` fixture puts the editor in a headless window and
 * swaps in a host callback that records each key it receives. Its helpers click, type and press
 * through that window, then call `settle` so the queued focus and text messages take effect.
 * `Opening` stacks a button above the editor to test focus before any click. It can also install
 * `hostFrameActive`, so a test can switch the host frame between inactive and active.
 */
#include "tests/common/EditorTesting.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using test::buttonCalled;
using test::childNamed;
using test::raw;

// The window in a headless desktop window, with the host's side of the keys recorded.
struct Focus : testing::Test
{
    Focus()
    {
        // The recorder returns true, so the editor treats a forwarded key as handled. `host` ends
        // up listing, in order, every key the editor passed on.
        editor.passKeyToHost = [this] (const juce::KeyPress& key)
        {
            host.push_back (key);
            return true;
        };
    }

    KaveluneProcessor processor;
    Editor editor{processor};
    test::HeadlessWindow window{editor};
    std::vector<juce::KeyPress> host;

    juce::Component& keyboard() { return *childNamed<juce::Component> (editor, "keyboard"); }
    juce::Slider& knob (const char* id) { return *childNamed<juce::Slider> (editor, id); }
    PresetBrowser& browser() { return *childNamed<PresetBrowser> (editor, "presetBrowser"); }
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // The row is scrolled into view first because `getComponentAt` only finds the components of
    // rows that are on screen. `getRowPosition (r, true)` gives the row's rectangle in the list's
    // own coordinates, and its centre picks that row's component.
    juce::Component& row (int r)
    {
        auto& list = browser().list;
        list.scrollToEnsureRowIsOnscreen (r);
        return *list.getComponentAt (list.getRowPosition (r, true).getCentre());
    }

    // A key as the player presses it: whether the on-screen keyboard took it.
    bool playsANote (juce::juce_wchar c)
    {
        // The host's size is taken first because the recorder also returns true. Without this
        // check, a key forwarded to the host would still count as played.
        const auto before = host.size();
        return window.key (juce::KeyPress (c, {}, c)) && focused() == &keyboard() && host.size() == before;
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            window.key (juce::KeyPress (c, {}, c));
        // `settle` runs once after the whole string, not after each character.
        settle();
    }

    // What the window hears of afterwards: focus changes, text changes, Escape and Return in a text field.
    void settle() { test::deliverMessages(); }

    void press (const juce::KeyPress& k)
    {
        window.key (k);
        settle();
    }
};

TEST_F (Focus, AfterAClickAnywhereTheComputerKeyboardPlays)
{
    // Each target is a lambda, so its component is looked up only when clicked. For the library
    // row, that is when the list gets scrolled to row 50.
    const std::pair<const char*, std::function<juce::Component&()>> targets[] = {
        {"ALIEN knob", [&]() -> juce::Component& { return knob ("alien"); }},
        {"MUTATION knob", [&]() -> juce::Component& { return knob ("depth"); }},
        {"galaxy", [&]() -> juce::Component& { return *childNamed<juce::Component> (editor, "galaxy"); }},
        {"HOME", [&]() -> juce::Component& { return *buttonCalled (editor, "HOME"); }},
        {"a library row", [&]() -> juce::Component& { return row (50); }},
    };
    for (const auto& [what, target] : targets)
    {
        SCOPED_TRACE (what);
        // Focus is cleared before each click. Otherwise focus left on the keyboard by the previous
        // target would let this one pass without doing anything.
        juce::Component::unfocusAllComponents();
        window.clickOn (target());
        settle();
        EXPECT_TRUE (playsANote ('f')) << (focused() != nullptr ? focused()->getName() : "nothing focused");
        EXPECT_TRUE (playsANote ('g'));
    }
}

TEST_F (Focus, AValueBoxTakesTheKeysOnlyWhileTypedInto)
{
    auto& matter = knob ("matter");
    // Clicking the slider's value box opens a `TextEditor`, which the assertion below requires to
    // hold the focus.
    window.clickOn (*test::textBoxOf (matter));
    ASSERT_NE (dynamic_cast<juce::TextEditor*> (focused()), nullptr);
    type ("80");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    // Typing "80" and pressing Return is expected to store 0.8 as the raw parameter value.
    EXPECT_FLOAT_EQ (raw (processor, "matter"), 0.8f);
    EXPECT_TRUE (playsANote ('g'));
    // The digits and Return must all stay in the value box and never reach the host.
    EXPECT_TRUE (host.empty()) << "the typed keys stayed in the window";
}

TEST_F (Focus, KeysTheWindowDoesNotUseGoToTheHost)
{
    // The cast gives both list elements the same type, `juce::Component*`, which the braced list
    // in a range-for needs.
    for (auto* touched : {(juce::Component*)&knob ("alien"), childNamed<juce::Component> (editor, "galaxy")})
    {
        window.clickOn (*touched);
        settle();
        // The click may have forwarded nothing, but clearing here makes the count below hold only
        // this iteration's two keys.
        host.clear();
        EXPECT_TRUE (window.key (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
        // Ctrl+S with no text character, compared below by equality against what the host
        // received.
        const juce::KeyPress save ('s', juce::ModifierKeys::ctrlModifier, 0);
        window.key (save);
        ASSERT_EQ (host.size(), 2u) << touched->getName();
        EXPECT_EQ (host[0], juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
        EXPECT_EQ (host[1], save);
        // The keys the on-screen keyboard plays stay here.
        EXPECT_TRUE (playsANote ('a'));
    }
}

TEST_F (Focus, TheSearchFieldKeepsTheKeysUntilEscapeOrAPick)
{
    auto& search = browser().searchBox;
    window.clickOn (search);
    type ("glass");
    ASSERT_EQ (search.getText(), "glass");

    // A pick hands the keys back: the next letters play, the search stays as it was.
    window.clickOn (row (2));
    settle();
    ASSERT_EQ (processor.getCurrentProgram(), 8);
    // After a pick, Escape no longer clears the search, because the field has lost the keys.
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (playsANote ('a'));
    EXPECT_EQ (search.getText(), "glass");

    // One Escape empties the search and hands the keys back.
    window.clickOn (search);
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (search.getText(), "");
    // An empty search shows the whole library, 96 rows.
    EXPECT_EQ (browser().getNumRows(), 96);
    EXPECT_TRUE (playsANote ('a'));
    EXPECT_TRUE (playsANote ('d'));
    EXPECT_EQ (search.getText(), "");
}

TEST_F (Focus, ZAndXMoveTheOctaveAndItsLabelsCAndVTheVelocity)
{
    auto& keys = *childNamed<Keyboard> (editor, "keyboard");
    window.clickOn (*childNamed<juce::Component> (editor, "galaxy"));
    settle();
    // At octave 6 the computer key A labels note 72 (6 × 12), while the readout names it C4.
    ASSERT_EQ (keys.octave(), 6);
    EXPECT_EQ (keys.computerKeyFor (72), "A");
    EXPECT_EQ (keys.readout(), "Z X  OCTAVE C4     C V  VELOCITY 100");

    // Each step gives the key and the expected state after it. At octave 5, A labels 60; at 4, A
    // labels 48 and K labels 60, an octave up; at 3, K labels 48 and 60 has no key. Velocity steps
    // 80, 100, 127 and stops at 127. The octave stops at 2, and uppercase Z acts like z.
    const struct
    {
        juce::juce_wchar key;
        int octave, velocity;
        juce::String labelOf60, labelOf48;
    } steps[] = {
        {'z', 5, 100, "A", ""}, {'z', 4, 100, "K", "A"}, {'x', 5, 100, "A", ""}, {'v', 5, 127, "A", ""},
        {'v', 5, 127, "A", ""}, {'c', 5, 100, "A", ""},  {'c', 5, 80, "A", ""},  {'Z', 4, 80, "K", "A"},
        {'z', 3, 80, "", "K"},  {'z', 2, 80, "", ""},    {'z', 2, 80, "", ""},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String::charToString (step.key) + " to octave " + juce::String (step.octave));
        // The key code is lowercased while the text character keeps its case, so 'Z' arrives as a
        // shifted letter.
        EXPECT_TRUE (window.key (juce::KeyPress (juce::CharacterFunctions::toLowerCase (step.key), {}, step.key)));
        EXPECT_EQ (keys.octave(), step.octave);
        EXPECT_EQ (keys.velocity(), step.velocity);
        EXPECT_EQ (keys.computerKeyFor (60), step.labelOf60);
        EXPECT_EQ (keys.computerKeyFor (48), step.labelOf48);
    }
    EXPECT_TRUE (host.empty()) << "the octave and velocity keys stay in the window";
    EXPECT_EQ (keys.readout(), "Z X  OCTAVE C0     C V  VELOCITY 80");

    // Kept for the next window while the program runs.
    {
        KaveluneProcessor another;
        Editor next (another);
        // A separate processor also starts at octave 2, so the octave is not held in the
        // processor's state.
        EXPECT_EQ (childNamed<Keyboard> (next, "keyboard")->octave(), 2);
    }
    // Four steps up from 2 and one velocity step up from 80 restore octave 6 and velocity 100 for
    // later tests.
    keys.moveOctave (4);
    keys.moveVelocity (1);
    EXPECT_EQ (keys.readout(), "Z X  OCTAVE C4     C V  VELOCITY 100");
}

// The window as an application or a host opens it, with nothing clicked yet: the framework's standalone window
// puts a button of its own above the editor, which takes the focus first.
struct Opening
{
    explicit Opening (bool hosted)
    {
        // The 80 × 24 button sits on top and the editor starts 24 pixels below it, inside a holder
        // tall enough for both.
        options.setBounds (0, 0, 80, 24);
        holder.addAndMakeVisible (options);
        editor.setTopLeftPosition (0, 24);
        holder.setSize (editor.getWidth(), editor.getHeight() + 24);
        holder.addAndMakeVisible (editor);
        // The callback reads `hostActive` through `this`, so the test can flip it after
        // construction.
        if (hosted)
            editor.hostFrameActive = [this] { return hostActive; };
    }

    KaveluneProcessor processor;
    Editor editor{processor};
    juce::TextButton options{"Options"};
    juce::Component holder;
    bool hostActive = false;
    // `window` is declared after `holder` because it is built from it.
    test::HeadlessWindow window{holder};

    juce::Component* keyboard() { return childNamed<juce::Component> (editor, "keyboard"); }
    bool keyboardHasKeys() { return juce::Component::getCurrentlyFocusedComponent() == keyboard(); }
};

TEST (OpeningWindow, TheComputerKeyboardPlaysBeforeAnyClick)
{
    {
        SCOPED_TRACE ("the standalone window, given the focus");
        Opening app (false);
        // Giving the peer focus stands in for the system focusing the window. The editor's timer
        // is ticked by hand because no message loop runs timers here.
        app.window.peer().grabFocus();
        test::deliverMessages();
        app.editor.timerCallback();
        EXPECT_TRUE (app.keyboardHasKeys());
        EXPECT_TRUE (app.window.key (juce::KeyPress ('d', {}, 'd')));
    }
    {
        SCOPED_TRACE ("a plug-in window whose host frame is active");
        Opening plugin (true);
        plugin.editor.timerCallback();
        // While `hostActive` is false, a tick leaves both the component focus and the peer focus
        // alone.
        EXPECT_FALSE (plugin.keyboardHasKeys()) << "the host's keys are left alone while another window is active";
        EXPECT_FALSE (plugin.window.peer().focused);
        plugin.hostActive = true;
        plugin.editor.timerCallback();
        // Once the host frame is active, the next tick hands the keys to the on-screen keyboard.
        EXPECT_TRUE (plugin.keyboardHasKeys());
    }
}
} // namespace
