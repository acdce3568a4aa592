#include "tests/common/EditorTesting.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using test::buttonCalled;
using test::childNamed;
using test::raw;
using test::samePixels;

using Items = std::vector<std::string>;

const char* const justMajor = "! just.scl\nJust C major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
const char* const whiteKeys = "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
const juce::String exploring = "MOVE OUTWARD TO MUTATE  /  CAPTURE TO KEEP EXPLORING";

// A menu's items as the player reads them: " (off)" after a greyed-out one, " (ticked)" after a ticked one.
Items itemsOf (const juce::PopupMenu& menu)
{
    Items items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back (
            (item.text + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : "")).toStdString());
    }
    return items;
}

int itemCalled (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().itemID;
    return 0;
}

juce::String tooltipOf (juce::Component& c) { return dynamic_cast<juce::TooltipClient&> (c).getTooltip(); }

const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

// The window in a headless desktop window, with a processor ready to play. The menus it would show, the keys it
// hands to the host and its warnings are recorded instead.
struct PlayingWindow : testing::Test
{
    PlayingWindow()
    {
        processor.setPlayConfigDetails (0, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor.warn = [this] (const juce::String& title, const juce::String& text) {
            warnings.push_back ({title.toStdString(), text.toStdString()});
        };
        editor.passKeyToHost = [this] (const juce::KeyPress& key)
        {
            host.push_back (key);
            return true;
        };
        for (auto* control : learnables())
            control->showMenu = [this, control] (juce::PopupMenu menu) { menus.push_back ({control, menu}); };
        keyboard().onMenu = [this] { ++keyboardMenus; };
        // The performance controls show, the pattern tab in front.
        window.clickOn (*buttonCalled (editor, "PERFORM"));
        performance().tabs.setCurrentTabIndex (1);
    }

    kavui::PerformancePanel& performance() { return *childNamed<kavui::PerformancePanel> (editor, "performancePanel"); }
    Keyboard& keyboard() { return *childNamed<Keyboard> (editor, "keyboard"); }

    // Every control in the window that is named after a parameter: the knobs and both performance tabs.
    std::vector<juce::Component*> parameterControls()
    {
        std::vector<juce::Component*> found;
        for (auto* parent : {(juce::Component*)&editor, (juce::Component*)&performance().wheels,
                             (juce::Component*)&performance().rhythm})
            for (auto* c : parent->getChildren())
                if (kav::parameterIndex (c->getName().toStdString()) >= 0)
                    found.push_back (c);
        return found;
    }

    std::vector<LearnableControl*> learnables()
    {
        std::vector<LearnableControl*> all;
        for (auto* c : parameterControls())
            if (auto* l = dynamic_cast<LearnableControl*> (c))
                all.push_back (l);
        return all;
    }

    LearnableControl& control (const char* id)
    {
        for (auto* l : learnables())
            if (l->component().getName() == id)
                return *l;
        throw std::runtime_error (std::string ("no control for ") + id);
    }

    // A controller message as a block of the audio thread meets it.
    void controller (int number, int value)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (5, number, value), 10);
        processor.processBlock (buffer, midi);
    }

    // A press with `mods` at `from` in c's own coordinates, dragged to `to` and let go there.
    void gesture (juce::Component& c, juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods)
    {
        window.press (editor.getLocalPoint (&c, from), mods);
        window.press (editor.getLocalPoint (&c, to), mods);
        window.release (editor.getLocalPoint (&c, to), mods);
    }

    // Starts a learn for the control as the player does: its menu, then "Learn MIDI controller".
    void learn (LearnableControl& c)
    {
        window.clickOn (c.component(), right);
        ASSERT_FALSE (menus.empty());
        ASSERT_EQ (menus.back().first, &c);
        c.choose (itemCalled (menus.back().second, "Learn MIDI controller"));
        // Away from the control, which would look lighter under the pointer.
        window.move ({5, 5});
    }

    juce::Image picture (juce::Rectangle<int> area) { return editor.createComponentSnapshot (area); }
    juce::Image picture (juce::Component& c) { return picture (editor.getLocalArea (&c, c.getLocalBounds())); }
    // Where the hint line lies under the galaxy strip at 1280 x 860.
    juce::Image hintPicture() { return picture ({262, 751, 990, 14}); }

    KaveluneProcessor processor;
    Editor editor{processor};
    test::HeadlessWindow window{editor};
    std::vector<std::pair<LearnableControl*, juce::PopupMenu>> menus;
    int keyboardMenus = 0;
    std::vector<std::pair<std::string, std::string>> warnings;
    std::vector<juce::KeyPress> host;
};

TEST_F (PlayingWindow, EveryControlOfAnAutomatableParameterOffersToLearnAndForgetAController)
{
    const int elsewhere = kav::parameterIndex ("x");
    const auto controls = parameterControls();
    // The eleven knobs and the eleven performance controls: depths, destinations, bend range, pattern, chord,
    // tempo, gate, acid and HOST SYNC.
    ASSERT_EQ (controls.size(), 22u);
    for (auto* c : controls)
    {
        SCOPED_TRACE (c->getName());
        auto* l = dynamic_cast<LearnableControl*> (c);
        ASSERT_NE (l, nullptr);
        ASSERT_TRUE (kav::parameterTable()[(size_t)l->parameter()].automatable);
        const auto tooltip = tooltipOf (*c);

        EXPECT_EQ (itemsOf (l->menu()), (Items{"Learn MIDI controller", "Forget all MIDI controllers (off)"}));

        processor.controllerBindings.bind (74, l->parameter());
        EXPECT_EQ (itemsOf (l->menu()),
                   (Items{"Learn MIDI controller", "Forget CC 74", "Forget all MIDI controllers"}));
        EXPECT_EQ (tooltipOf (*c), tooltip.isEmpty() ? "MIDI CC 74" : tooltip + "\nMIDI CC 74");

        // Another parameter's controller: this one can only forget them all.
        processor.controllerBindings.bind (75, elsewhere);
        processor.controllerBindings.forgetParameter (l->parameter());
        EXPECT_EQ (itemsOf (l->menu()), (Items{"Learn MIDI controller", "Forget all MIDI controllers"}));
        EXPECT_EQ (tooltipOf (*c), tooltip);
        processor.forgetAllControllers();
    }
}

TEST_F (PlayingWindow, TheMenuForgetsOneControllerOrAll)
{
    processor.controllerBindings.bind (74, kav::parameterIndex ("alien"));
    processor.controllerBindings.bind (75, kav::parameterIndex ("acid"));
    auto& alien = control ("alien");
    alien.choose (itemCalled (alien.menu(), "Forget CC 74"));
    EXPECT_EQ (processor.controllerOf ("alien"), -1);
    EXPECT_EQ (processor.controllerOf ("acid"), 75);
    alien.choose (itemCalled (alien.menu(), "Forget all MIDI controllers"));
    EXPECT_EQ (processor.controllerOf ("acid"), -1);
}

TEST_F (PlayingWindow, AParameterAHostCannotAutomateHasNoMenuAndKeepsItsClicks)
{
    for (const char* id : {"engine", "g3"})
    {
        SCOPED_TRACE (id);
        Learnable<juce::Slider> slider;
        slider.setName (id);
        slider.learnFrom (processor);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.5);
        slider.setBounds (0, 0, 200, 20);
        bool shown = false;
        slider.showMenu = [&shown] (juce::PopupMenu) { shown = true; };

        EXPECT_TRUE (itemsOf (slider.menu()).empty());
        // The right-click works the slider as it always did.
        const juce::Point<float> at (180.0f, 10.0f);
        slider.mouseDown (test::mouse (slider, at, right));
        slider.mouseUp (test::mouse (slider, at, right));
        EXPECT_FALSE (shown);
        EXPECT_NEAR (slider.getValue(), 0.9, 0.05);
    }
}

struct GestureCase
{
    const char* id;
    juce::Point<float> from, to; // as shares of the control's width and height
    // What the same gesture with the left button does: moves the value, opens the value box for typing, or (a
    // box) would show its list, which cannot show here.
    enum
    {
        moves,
        types,
        lists
    } left;
};

TEST_F (PlayingWindow, AMenuClickNeverWorksTheControl)
{
    const GestureCase cases[] = {
        {"alien", {0.5f, 0.4f}, {0.5f, 0.0f}, GestureCase::moves},    // a knob dragged upward
        {"acid", {0.75f, 0.5f}, {0.05f, 0.5f}, GestureCase::moves},   // a slider pressed far from its value
        {"acid", {0.95f, 0.5f}, {0.95f, 0.5f}, GestureCase::types},   // its value box
        {"modDepth", {0.1f, 0.5f}, {0.6f, 0.5f}, GestureCase::moves}, // on the other tab
        {"sync", {0.3f, 0.5f}, {0.3f, 0.5f}, GestureCase::moves},     // a toggle
        {"chord", {0.5f, 0.5f}, {0.5f, 0.5f}, GestureCase::lists},    // a box
    };
    const std::pair<const char*, juce::ModifierKeys> clicks[] = {{"right-click", right}, {"Ctrl-click", ctrl}};
    for (const auto& c : cases)
    {
        auto& learnable = control (c.id);
        auto& target = learnable.component();
        performance().tabs.setCurrentTabIndex (target.findParentComponentOfClass<kavui::Wheels>() != nullptr ? 0 : 1);
        ASSERT_TRUE (target.isShowing()) << c.id;
        const auto size = target.getLocalBounds().toFloat();
        const auto from = juce::Point<float> (size.getWidth() * c.from.x, size.getHeight() * c.from.y).toInt();
        const auto to = juce::Point<float> (size.getWidth() * c.to.x, size.getHeight() * c.to.y).toInt();
        auto* slider = dynamic_cast<juce::Slider*> (&target);
        auto* valueBox = slider != nullptr ? test::textBoxOf (*slider) : nullptr;

        for (const auto& [what, mods] : clicks)
        {
            SCOPED_TRACE (std::string (c.id) + " " + what);
            const float before = raw (processor, c.id);
            menus.clear();
            gesture (target, from, to, mods);
            EXPECT_EQ (raw (processor, c.id), before);
            ASSERT_EQ (menus.size(), 1u);
            EXPECT_EQ (menus[0].first, &learnable);
            if (auto* box = dynamic_cast<juce::ComboBox*> (&target))
            {
                EXPECT_FALSE (box->isPopupActive());
            }
            if (valueBox != nullptr)
            {
                EXPECT_FALSE (valueBox->isBeingEdited());
            }
        }

        // The gesture reaches the control: with the left button it works it.
        const float before = raw (processor, c.id);
        if (c.left == GestureCase::moves)
        {
            gesture (target, from, to, {});
            EXPECT_NE (raw (processor, c.id), before) << c.id;
        }
        else if (c.left == GestureCase::types)
        {
            gesture (target, from, to, {});
            EXPECT_TRUE (valueBox->isBeingEdited());
            valueBox->hideEditor (true);
        }
    }
}

struct LearnCase
{
    const char* id;
    const char* caption; // as the hint names it: the knob's caption, else the parameter's name
};

TEST_F (PlayingWindow, ALearnShowsItselfUntilItsControllerArrives)
{
    const LearnCase cases[] = {{"alien", "ALIEN"}, {"space", "ORBIT ECHO"}, {"stepGate", "PATTERN GATE"}};
    int number = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& learnable = control (c.id);
        auto& target = learnable.component();
        window.move ({5, 5});
        const auto look = picture (target);
        const auto hint = hintPicture();
        const auto tooltip = tooltipOf (target);

        learn (learnable);
        EXPECT_EQ (processor.learningParameter(), c.id);
        EXPECT_TRUE (learnable.isWaiting());
        EXPECT_EQ (editor.hintText(), "MOVE A CONTROLLER FOR " + juce::String (c.caption) + "  /  ESC CANCELS");
        EXPECT_FALSE (samePixels (picture (target), look)) << "the waiting look";
        EXPECT_FALSE (samePixels (hintPicture(), hint)) << "the hint line";

        // The mod wheel never binds; the next controller does, and the window sees it at its next tick.
        controller (1, 64);
        editor.timerCallback();
        EXPECT_TRUE (learnable.isWaiting());
        controller (number, 0);
        editor.timerCallback();
        EXPECT_EQ (processor.controllerOf (c.id), number);
        EXPECT_FALSE (learnable.isWaiting());
        EXPECT_EQ (editor.hintText(), exploring);
        EXPECT_TRUE (samePixels (picture (target), look));
        EXPECT_TRUE (samePixels (hintPicture(), hint));
        const auto line = "MIDI CC " + juce::String (number);
        EXPECT_EQ (tooltipOf (target), tooltip.isEmpty() ? line : tooltip + "\n" + line);
        ++number;
    }

    // A learn moves from one waiting control to the next.
    learn (control ("alien"));
    learn (control ("acid"));
    EXPECT_FALSE (control ("alien").isWaiting());
    EXPECT_TRUE (control ("acid").isWaiting());
    EXPECT_EQ (editor.hintText(), "MOVE A CONTROLLER FOR ACID FILTER  /  ESC CANCELS");
}

TEST_F (PlayingWindow, EscapeOrASecondClickCancelsALearn)
{
    auto& acid = control ("acid");
    auto& slider = dynamic_cast<juce::Slider&> (acid.component());
    const auto far = juce::Point<int> (slider.getWidth() / 10, slider.getHeight() / 2);
    const std::pair<const char*, std::function<void()>> cancels[] = {
        {"Escape", [&] { window.key (juce::KeyPress (juce::KeyPress::escapeKey)); }},
        {"a click", [&] { window.click (editor.getLocalPoint (&slider, far)); }},
        {"a right-click", [&] { window.click (editor.getLocalPoint (&slider, far), right); }},
        {"a Ctrl-click", [&] { window.click (editor.getLocalPoint (&slider, far), ctrl); }},
    };
    // The computer keyboard plays the on-screen keyboard: keys reach the window.
    window.clickOn (*buttonCalled (editor, "HOME"));
    for (const auto& [what, cancel] : cancels)
    {
        SCOPED_TRACE (what);
        learn (acid);
        ASSERT_TRUE (acid.isWaiting());
        const float before = raw (processor, "acid");
        menus.clear();
        host.clear();

        cancel();
        test::deliverMessages();
        EXPECT_EQ (processor.learningParameter(), "");
        EXPECT_FALSE (acid.isWaiting());
        EXPECT_EQ (editor.hintText(), exploring);
        EXPECT_EQ (raw (processor, "acid"), before) << "the cancelling click works nothing else";
        EXPECT_TRUE (menus.empty());
        EXPECT_TRUE (host.empty()) << "Escape stays in the window while a learn waits";

        controller (40, 100);
        EXPECT_EQ (processor.controllerOf ("acid"), -1);
    }

    // Without a learn waiting, Escape goes on to the host as before.
    window.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (host.size(), 1u);
}

TEST_F (PlayingWindow, AfterAMenuTheKeysPlayAgainAndEscapeReachesTheWindow)
{
    // A menu stays open past the click that opened it, as one on screen does.
    juce::Component openMenu;
    auto& alien = control ("alien");
    alien.showMenu = [&] (juce::PopupMenu menu)
    {
        menus.push_back ({&alien, menu});
        openMenu.enterModalState (false);
    };
    // Nothing in the window has the keys yet, as when it has just opened.
    juce::Component::unfocusAllComponents();
    window.clickOn (alien.component(), right);
    openMenu.exitModalState (0);
    ASSERT_EQ (menus.size(), 1u);
    alien.choose (itemCalled (menus[0].second, "Learn MIDI controller"));

    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &keyboard());
    window.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (processor.learningParameter(), "");
    EXPECT_TRUE (host.empty());
}

TEST (LearnWithoutTheWindow, ClosingTheWindowEndsAWaitingLearn)
{
    KaveluneProcessor processor;
    auto editor = std::make_unique<Editor> (processor);
    processor.learnController ("halo");
    editor.reset();
    EXPECT_EQ (processor.learningParameter(), "");
}

TEST_F (PlayingWindow, TheKeyboardsMenuClickPlaysNoNote)
{
    auto& keys = keyboard();
    const auto key = juce::Point<int> (keys.getKeyWidth() * 10.5f, keys.getHeight() - 8);
    const auto anyNote = [this]
    {
        for (int n = 0; n < 128; ++n)
            if (processor.keyboardState.isNoteOnForChannels (0xffff, n))
                return true;
        return false;
    };
    for (const auto mods : {right, ctrl})
    {
        const int menusBefore = keyboardMenus;
        window.press (editor.getLocalPoint (&keys, key), mods);
        EXPECT_FALSE (anyNote());
        window.press (editor.getLocalPoint (&keys, key.translated (20, 0)), mods);
        EXPECT_FALSE (anyNote());
        window.release (editor.getLocalPoint (&keys, key.translated (20, 0)), mods);
        EXPECT_EQ (keyboardMenus, menusBefore + 1);
    }
    // The left button plays.
    window.press (editor.getLocalPoint (&keys, key));
    EXPECT_TRUE (anyNote());
    window.release (editor.getLocalPoint (&keys, key));
    EXPECT_FALSE (anyNote());
}

TEST_F (PlayingWindow, TheKeyboardsMenuLoadsTuningsRefusesBrokenFilesAndGoesBack)
{
    const auto folder = test::uniqueTempFolder ("kavelune-tunings");
    const auto file = [&] (const char* name, const juce::String& text)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    };
    const auto standardHint = hintPicture();
    EXPECT_EQ (itemsOf (editor.tuningMenu()), (Items{"Load scale (.scl)...", "Load keyboard mapping (.kbm)...",
                                                     "Standard tuning (ticked)", "", "Follow MIDI program change"}));
    EXPECT_FALSE (tooltipOf (keyboard()).contains ("Tuning"));

    // What the processor refuses, the window reports with the processor's reason and changes nothing.
    const auto refuse = [&] (const juce::File& f, bool mapping)
    {
        KaveluneProcessor judge;
        juce::String reason;
        judge.loadScale (justMajor, reason);
        ASSERT_FALSE (mapping ? judge.loadKeyboardMappingFile (f, reason) : judge.loadScaleFile (f, reason));
        const auto name = processor.tuningName();
        const auto hint = editor.hintText();
        warnings.clear();
        EXPECT_FALSE (editor.loadTuningFile (f, mapping));
        ASSERT_EQ (warnings.size(), 1u);
        EXPECT_EQ (warnings[0].first, "Tuning not loaded");
        EXPECT_EQ (warnings[0].second, reason.toStdString());
        EXPECT_EQ (processor.tuningName(), name);
        EXPECT_EQ (editor.hintText(), hint);
    };
    refuse (file ("fifth.scl", "Bad\n1\nfifth\n"), false);
    refuse (file ("big.scl", "Big\n1\n2/1\n" + juce::String::repeatedString ("!", 70000)), false);
    refuse (folder.getChildFile ("gone.scl"), false);
    EXPECT_TRUE (samePixels (hintPicture(), standardHint));

    warnings.clear();
    EXPECT_TRUE (editor.loadTuningFile (file ("just.scl", justMajor), false));
    EXPECT_TRUE (warnings.empty());
    EXPECT_EQ (processor.tuningName(), "Just C major");
    EXPECT_TRUE (tooltipOf (keyboard()).startsWith ("Tuning: Just C major."));
    EXPECT_EQ (editor.hintText(), exploring + "  /  TUNED TO JUST C MAJOR");
    EXPECT_FALSE (samePixels (hintPicture(), standardHint)) << "the hint line shows it";
    EXPECT_EQ (itemsOf (editor.tuningMenu()), (Items{"Load scale (.scl)...", "Load keyboard mapping (.kbm)...",
                                                     "Standard tuning", "", "Follow MIDI program change"}));

    refuse (file ("silent.kbm", "1\n0\n127\n60\n69\n440\n0\nx\n"), true);
    warnings.clear();
    EXPECT_TRUE (editor.loadTuningFile (file ("white.kbm", whiteKeys), true));
    EXPECT_TRUE (warnings.empty());
    EXPECT_TRUE (tooltipOf (keyboard()).startsWith ("Tuning: Just C major."));

    editor.chooseTuning (itemCalled (editor.tuningMenu(), "Standard tuning"));
    EXPECT_EQ (processor.tuningName(), "");
    EXPECT_FALSE (tooltipOf (keyboard()).contains ("Tuning"));
    EXPECT_EQ (editor.hintText(), exploring);
    EXPECT_TRUE (samePixels (hintPicture(), standardHint));

    // A tuning the host restores with the project shows at the window's next tick.
    juce::String error;
    ASSERT_TRUE (processor.loadScale (justMajor, error));
    editor.timerCallback();
    EXPECT_TRUE (tooltipOf (keyboard()).startsWith ("Tuning: Just C major."));
    EXPECT_EQ (editor.hintText(), exploring + "  /  TUNED TO JUST C MAJOR");
    folder.deleteRecursively();
}
} // namespace
