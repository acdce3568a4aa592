#include "tests/common/EditorTesting.h"
#include "editor/PluginEditor.h"
#include "editor/WindowSize.h"
#include "genome/Presets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
using test::buttonCalled;
using test::childNamed;
using test::click;
using test::mouse;
using test::raw;
using test::setPlain;

using Rect = juce::Rectangle<int>;

const char* const macroIds[] = {"matter", "alien",   "motion",    "bloom", "space", "gain",
                                "depth",  "shatter", "resonator", "halo",  "weird"};

struct EditorFixture : testing::Test
{
    KaveluneProcessor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    juce::Component& child (const char* name) { return *childNamed<juce::Component> (*editor, name); }
    juce::Slider& slider (const char* id) { return *childNamed<juce::Slider> (*editor, id); }
    juce::Button& button (const char* caption) { return *buttonCalled (*editor, caption); }

    // The sound name and the category line: the two labels after the buttons.
    juce::Label& soundLabel() { return *labelsAfterButtons()[0]; }
    juce::Label& infoLabel() { return *labelsAfterButtons()[1]; }
    std::vector<juce::Label*> labelsAfterButtons()
    {
        std::vector<juce::Label*> found;
        bool afterButtons = false;
        for (auto* c : editor->getChildren())
        {
            afterButtons = afterButtons || c == &button ("AUDITION");
            if (auto* l = dynamic_cast<juce::Label*> (c); l != nullptr && afterButtons && l->getName() != "slot")
                found.push_back (l);
        }
        return found;
    }

    void refresh() { editor->timerCallback(); }
};

struct LayoutCase
{
    int w, h;
    float scale;
    Rect galaxy, browser, slider0, slider6;
};

// Every size is one scale of the designed 1280 x 860 layout: laid out at the window's size over that scale (longer
// on one side when the window's shape differs) and drawn through it.
TEST_F (EditorFixture, LayoutAcrossSizes)
{
    const LayoutCase cases[] = {
        {1280, 860, 1.0f, {254, 114, 762, 494}, {20, 114, 220, 636}, {1039, 142, 94, 118}, {314, 649, 80, 88}},
        {900,
         650,
         900.0f / 1280.0f,
         {254, 114, 762, 558},
         {20, 114, 220, 700},
         {1039, 142, 94, 118},
         {314, 713, 80, 88}},
        {1700,
         1120,
         1120.0f / 860.0f,
         {254, 114, 787, 494},
         {20, 114, 220, 636},
         {1064, 142, 94, 118},
         {317, 649, 80, 88}},
        {960, 645, 0.75f, {254, 114, 762, 494}, {20, 114, 220, 636}, {1039, 142, 94, 118}, {314, 649, 80, 88}},
        {2560, 1720, 2.0f, {254, 114, 762, 494}, {20, 114, 220, 636}, {1039, 142, 94, 118}, {314, 649, 80, 88}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << "x" << c.h);
        editor->setSize (c.w, c.h);
        EXPECT_EQ (child ("galaxy").getBounds(), c.galaxy);
        EXPECT_EQ (child ("presetBrowser").getBounds(), c.browser);
        EXPECT_EQ (slider ("matter").getBounds(), c.slider0);
        EXPECT_EQ (slider ("depth").getBounds(), c.slider6);
        for (auto* part : {&child ("galaxy"), &child ("keyboard"), (juce::Component*)&slider ("matter")})
            EXPECT_NEAR (part->getTransform().mat00, c.scale, 1e-5f) << part->getName();

        const int gx = c.galaxy.getX();
        const int y = 117;
        EXPECT_EQ (button ("NEW STARS").getBounds(), Rect (gx + 5, y, 82, 27));
        EXPECT_EQ (button ("PERFORM").getBounds(), Rect (gx + 2 * 82 + 219, y, 78, 27));
        EXPECT_EQ (child ("performancePanel").getBounds(),
                   Rect (gx, 151, c.galaxy.getWidth(), c.galaxy.getHeight() - 37));
    }
}

TEST_F (EditorFixture, KnobsAndCaptionsGrowAndShrinkWithTheWindowAndNeverOverlap)
{
    // On screen: in the window's own coordinates, after the scale.
    const auto onScreen = [&] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds().toFloat()); };
    const auto knob = [&] (const char* id)
    {
        const auto r = onScreen (slider (id));
        return std::min (r.getWidth(), r.getHeight());
    };
    std::vector<juce::Label*> captions;
    for (auto* c : editor->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            captions.push_back (label);
    // Eleven knob captions, the sound's name, its category line, the A/B slot.
    ASSERT_EQ (captions.size(), 14u);
    const auto textHeight = [&] (juce::Label& label)
    { return label.getFont().getHeight() * juce::Component::getApproximateScaleFactorForComponent (&label); };

    const float designedKnob = knob ("matter"), designedStripKnob = knob ("depth");
    const float designedCaption = textHeight (*captions[0]);
    for (const auto& [w, h] : {std::pair (900, 650), std::pair (1700, 1120), std::pair (2560, 1720)})
    {
        SCOPED_TRACE (testing::Message() << w << "x" << h);
        editor->setSize (w, h);
        const float windowScale = std::min ((float)w / 1280.0f, (float)h / 860.0f);
        EXPECT_NEAR (knob ("matter") / designedKnob, windowScale, 0.01f);
        EXPECT_NEAR (knob ("depth") / designedStripKnob, windowScale, 0.01f);
        EXPECT_GT (knob ("matter"), knob ("depth")) << "the main knobs stay the larger";
        for (auto* caption : captions)
            EXPECT_NEAR (textHeight (*caption) / (caption == captions[0] ? designedCaption : textHeight (*caption)),
                         caption == captions[0] ? windowScale : 1.0f, 0.01f);
        EXPECT_NEAR (textHeight (*captions[0]) / designedCaption, windowScale, 0.01f);

        for (size_t a = 0; a < captions.size(); ++a)
        {
            EXPECT_TRUE (editor->getLocalBounds().toFloat().contains (onScreen (*captions[a])))
                << captions[a]->getText();
            for (size_t b = a + 1; b < captions.size(); ++b)
                EXPECT_FALSE (onScreen (*captions[a]).intersects (onScreen (*captions[b])))
                    << captions[a]->getText() << " / " << captions[b]->getText();
        }
    }
}

TEST_F (EditorFixture, DefaultLayoutOfHeaderStripAndKeyboard)
{
    ASSERT_EQ (editor->getBounds(), Rect (0, 0, 1280, 860));

    // Macro panel rows of 156 with knobs 118 high; the strip's columns are 201 wide.
    const Rect macroSliders[] = {{1039, 142, 94, 118}, {1155, 142, 94, 118}, {1039, 298, 94, 118}, {1155, 298, 94, 118},
                                 {1039, 454, 94, 118}, {1155, 454, 94, 118}, {314, 649, 80, 88},   {515, 649, 80, 88},
                                 {716, 649, 80, 88},   {917, 649, 80, 88},   {1118, 649, 80, 88}};
    const char* const order[] = {"matter", "alien",     "motion",  "bloom", "space", "gain",
                                 "depth",  "resonator", "shatter", "halo",  "weird"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (slider (order[i]).getBounds(), macroSliders[i]) << order[i];

    EXPECT_EQ (button ("<").getBounds(), Rect (257, 59, 30, 25));
    EXPECT_EQ (button (">").getBounds(), Rect (293, 59, 30, 25));
    EXPECT_EQ (button ("SAVE").getBounds(), Rect (1095, 18, 76, 28));
    EXPECT_EQ (button ("LOAD").getBounds(), Rect (1180, 18, 76, 28));
    EXPECT_EQ (button ("PANIC").getBounds(), Rect (1180, 58, 76, 27));
    EXPECT_EQ (soundLabel().getBounds(), Rect (254, 15, 790, 32));
    EXPECT_EQ (infoLabel().getBounds(), Rect (335, 58, 539, 26));

    auto& keys = *childNamed<juce::MidiKeyboardComponent> (*editor, "keyboard");
    EXPECT_EQ (keys.getBounds(), Rect (20, 769, 1240, 59));
    EXPECT_EQ (keys.getRangeStart(), 36);
    EXPECT_EQ (keys.getRangeEnd(), 96);
}

TEST_F (EditorFixture, KeysFillTheKeyboardWidth)
{
    // The 36 white keys from C1 to C6 end at the keyboard's right edge, with no strip left blank. (A narrower
    // window is the designed width, scaled down.)
    for (const int w : {900, 1049, 1280, 1333, 1700})
    {
        SCOPED_TRACE (w);
        editor->setSize (w, 860);
        auto& keys = *childNamed<juce::MidiKeyboardComponent> (*editor, "keyboard");
        EXPECT_FLOAT_EQ (keys.getKeyWidth(), (float)(std::max (w, 1280) - 40) / 36.0f);
        EXPECT_EQ (keys.getLowestVisibleKey(), 36); // all keys fit: nothing to scroll
        EXPECT_NEAR (keys.getKeyStartPosition (96) + keys.getKeyWidth(), (float)keys.getWidth(), 0.01f);
    }
}

TEST_F (EditorFixture, ChildrenInStackingOrder)
{
    std::vector<juce::Component*> expected{&child ("galaxy"), &child ("performancePanel"), &child ("presetBrowser"),
                                           &child ("keyboard")};
    const char* const order[] = {"matter", "alien",     "motion",  "bloom", "space", "gain",
                                 "depth",  "resonator", "shatter", "halo",  "weird"};
    for (auto* id : order)
    {
        expected.push_back (&slider (id));
        expected.push_back (nullptr); // its label
    }
    for (auto* caption :
         {"NEW STARS", "CAPTURE", "UNDO", "HOME", "PANIC", "SAVE", "LOAD", "<", ">", "PERFORM", "AUDITION"})
        expected.push_back (&button (caption));
    expected.push_back (&soundLabel());
    expected.push_back (&child ("compare"));
    expected.push_back (&child ("copySlot"));
    expected.push_back (&child ("slot"));
    expected.push_back (&infoLabel());
    expected.push_back (&child ("windowSize"));

    std::vector<juce::Component*> actual;
    for (auto* c : editor->getChildren())
        if (dynamic_cast<juce::TooltipWindow*> (c) == nullptr &&
            dynamic_cast<juce::ResizableCornerComponent*> (c) == nullptr)
            actual.push_back (c);
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        if (expected[i] != nullptr)
            EXPECT_EQ (actual[i], expected[i]) << i;
        else
            EXPECT_EQ (dynamic_cast<juce::Label*> (actual[i])->getText(), actual[i - 1]->getTitle()) << i;
    }

    EXPECT_TRUE (child ("galaxy").isVisible());
    EXPECT_FALSE (child ("performancePanel").isVisible());
    EXPECT_TRUE (child ("presetBrowser").isVisible());
    EXPECT_EQ (&editor->getLookAndFeel(), &child ("keyboard").getLookAndFeel());
    EXPECT_NE (dynamic_cast<CosmicLook*> (&editor->getLookAndFeel()), nullptr);
}

TEST_F (EditorFixture, MacroKnobsShowAndReadPercent)
{
    for (auto* id : macroIds)
    {
        SCOPED_TRACE (id);
        auto& s = slider (id);
        EXPECT_EQ (s.getTextFromValue (0.42), "42 %");
        EXPECT_EQ (s.getTextFromValue (0.426), "43 %"); // nearest, not truncated
        EXPECT_DOUBLE_EQ (s.getValueFromText ("42"), 0.42);
        EXPECT_DOUBLE_EQ (s.getValueFromText ("42 %"), 0.42);
        EXPECT_DOUBLE_EQ (s.getValueFromText ("42%"), 0.42);
        // The slider drives its parameter.
        s.setValue (0.73, juce::sendNotificationSync);
        EXPECT_NEAR (raw (processor, id), 0.73f, 1e-6f);
    }
}

TEST_F (EditorFixture, DoubleClickAndAltClickReturnKnobsToTheirDefaults)
{
    const std::pair<const char*, float> defaults[] = {{"matter", 0.45f}, {"gain", 0.65f}, {"shatter", 0.0f}};
    for (const auto& [id, def] : defaults)
    {
        SCOPED_TRACE (id);
        auto& s = slider (id);
        const auto centre = s.getLocalBounds().getCentre().toFloat();

        setPlain (processor, id, 0.9f);
        s.mouseDoubleClick (mouse (s, centre, {}, {}, 2));
        EXPECT_NEAR (raw (processor, id), def, 1e-6f);

        setPlain (processor, id, 0.9f);
        s.mouseDown (mouse (s, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        s.mouseUp (mouse (s, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        EXPECT_NEAR (raw (processor, id), def, 1e-6f);
    }
}

TEST_F (EditorFixture, ShiftDragTurnsKnobsFinelyAsTheGalaxyMoves)
{
    // Up or right turns a knob up; 250 pixels turn it across its range, with Shift 0.15 of that.
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier), none;
    const struct
    {
        const char* id;
        std::vector<std::pair<juce::Point<float>, juce::ModifierKeys>> moves; // pointer travel so far, keys held
        float turn;
    } cases[] = {
        {"alien", {{{0.0f, -60.0f}, none}}, 0.24f},
        {"alien", {{{0.0f, -60.0f}, shift}}, 0.036f},
        {"depth", {{{30.0f, -30.0f}, shift}}, 0.15f * 60.0f / 250.0f},
        {"halo", {{{0.0f, 50.0f}, shift}}, -0.03f},
        // Shift let go of halfway: the knob goes on from where it was, without a jump.
        {"matter", {{{0.0f, -40.0f}, shift}, {{0.0f, -60.0f}, none}}, 0.15f * 40.0f / 250.0f + 20.0f / 250.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = slider (c.id);
        setPlain (processor, c.id, 0.5f);
        const auto down = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouse (knob, down, c.moves.front().second));
        for (const auto& [travel, mods] : c.moves)
            knob.mouseDrag (mouse (knob, down + travel, mods, down));
        knob.mouseUp (mouse (knob, down + c.moves.back().first, c.moves.back().second, down));
        EXPECT_NEAR (raw (processor, c.id), 0.5f + c.turn, 1e-4f);
    }
}

TEST_F (EditorFixture, SoundNameMarksEditsUntilASoundLoads)
{
    EXPECT_EQ (soundLabel().getText(), processor.soundName());

    // A change from the host.
    setPlain (processor, "alien", 0.8f);
    refresh();
    EXPECT_EQ (soundLabel().getText(), processor.soundName() + " *");

    click (button (">"));
    EXPECT_EQ (soundLabel().getText(), processor.soundName());
}

TEST_F (EditorFixture, InfoLineShowsCategoryOrOwnDiscoveryAndSeed)
{
    setPlain (processor, "seed", 777.0f);
    refresh();
    EXPECT_EQ (infoLabel().getText(), juce::String (kav::presets[48].category) + "   /   SEED 777");

    setPlain (processor, "factory", -1.0f);
    refresh();
    EXPECT_EQ (infoLabel().getText(), "Your own discovery   /   SEED 777");

    // A factory sound saved under a name of its own no longer names where it came from.
    processor.loadFactoryPreset (48, true);
    setPlain (processor, "seed", 777.0f);
    const auto folder = test::uniqueTempFolder ("kav-own");
    ASSERT_TRUE (processor.savePatchFile (folder.getChildFile ("Mine.kavelune")));
    refresh();
    EXPECT_EQ (infoLabel().getText(), "My sounds   /   SEED 777");
    folder.deleteRecursively();
}

TEST_F (EditorFixture, TooltipsSpeakToAMusicianAndNameTheGestures)
{
    click (button ("PERFORM"));
    auto& panel = *childNamed<kavui::PerformancePanel> (*editor, "performancePanel");
    // Every control, on both performance tabs too.
    std::vector<juce::Component*> all;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            all.push_back (c);
            collect (*c);
        }
    };
    collect (*editor);
    collect (panel.rhythm);

    // The code's words, not the player's.
    const char* const jargon[] = {"DNA", "genome", "v0.2", "PPQ", "fallback", "transient", "cross-feedback", "CC1"};
    int tips = 0, learnable = 0;
    for (auto* c : all)
    {
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (c);
        if (client == nullptr || client->getTooltip().isEmpty())
            continue;
        ++tips;
        const auto tip = client->getTooltip();
        SCOPED_TRACE (tip.toStdString());
        for (const auto* word : jargon)
            EXPECT_FALSE (tip.containsIgnoreCase (word)) << word;
        if (dynamic_cast<LearnableControl*> (c) != nullptr)
        {
            ++learnable;
            EXPECT_TRUE (tip.contains ("right-click") || tip.contains ("Right-click")) << c->getName();
        }
    }
    EXPECT_GT (tips, 30);
    EXPECT_GT (learnable, 15);
    for (const auto* id : macroIds)
    {
        const auto tip = slider (id).getTooltip();
        for (const auto* gesture : {"Shift-drag", "double-click", "right-click"})
            EXPECT_TRUE (tip.contains (gesture)) << id << ": " << gesture;
    }
}

TEST_F (EditorFixture, CaptureOnlyForTheCurrentEngine)
{
    EXPECT_TRUE (button ("CAPTURE").isEnabled());
    setPlain (processor, "engine", 0.0f);
    refresh();
    EXPECT_FALSE (button ("CAPTURE").isEnabled());
    setPlain (processor, "engine", 1.0f);
    refresh();
    EXPECT_TRUE (button ("CAPTURE").isEnabled());
}

TEST_F (EditorFixture, FactoryStepsWrapAroundTheLibrary)
{
    const struct
    {
        int from;
        const char* caption;
        int to;
    } cases[] = {{0, "<", 95}, {95, ">", 0}, {48, ">", 49}, {48, "<", 47}};
    for (const auto& c : cases)
    {
        processor.loadFactoryPreset (c.from, false);
        click (button (c.caption));
        EXPECT_EQ (processor.getCurrentProgram(), c.to) << c.from << c.caption;
    }
}

TEST_F (EditorFixture, UndoNeedsASnapshotAndHomeTakesNone)
{
    EXPECT_FALSE (button ("UNDO").isEnabled());

    setPlain (processor, "x", 0.8f);
    test::GestureLog gestures (processor, {"x", "y"});
    click (button ("HOME"));
    EXPECT_FLOAT_EQ (raw (processor, "x"), 0.5f);
    EXPECT_FLOAT_EQ (raw (processor, "y"), 0.5f);
    EXPECT_EQ (gestures.events, (std::vector<std::string>{"x+", "x-", "y+", "y-"}));
    refresh();
    EXPECT_FALSE (button ("UNDO").isEnabled());

    click (button ("NEW STARS"));
    EXPECT_TRUE (button ("UNDO").isEnabled());
}

TEST_F (EditorFixture, UndoSwapsWithTheStateBeforeTheLastAction)
{
    // UNDO restores a stored sound; without that there is nothing to swap.
    ASSERT_TRUE (processor.restorePatch (processor.parameters.copyState(), false));

    processor.loadFactoryPreset (10, false);
    click (button (">"));
    ASSERT_EQ (processor.getCurrentProgram(), 11);

    const int expected[] = {10, 11, 10};
    for (const int program : expected)
    {
        click (button ("UNDO"));
        EXPECT_EQ (processor.getCurrentProgram(), program);
    }
}

TEST_F (EditorFixture, PanicRaisesTheRequest)
{
    click (button ("PANIC"));
    EXPECT_TRUE (processor.panicRequested.load());
}

TEST_F (EditorFixture, PerformSwapsGalaxyAndPanel)
{
    click (button ("PERFORM"));
    EXPECT_TRUE (child ("performancePanel").isVisible());
    EXPECT_FALSE (child ("galaxy").isVisible());
    click (button ("PERFORM"));
    EXPECT_FALSE (child ("performancePanel").isVisible());
    EXPECT_TRUE (child ("galaxy").isVisible());
}

TEST_F (EditorFixture, AuditionOffSilencesAPreviewAtOnceAndStopsNewOnes)
{
    auto& galaxy = child ("galaxy");
    const juce::Point<float> inside{300.0f, 200.0f};

    galaxy.mouseDown (mouse (galaxy, inside));
    ASSERT_TRUE (processor.auditionHeld.load());
    click (button ("AUDITION"));
    EXPECT_FALSE (processor.auditionHeld.load());
    galaxy.mouseUp (mouse (galaxy, inside));

    galaxy.mouseDown (mouse (galaxy, inside));
    EXPECT_FALSE (processor.auditionHeld.load());
    galaxy.mouseUp (mouse (galaxy, inside));

    click (button ("AUDITION"));
    galaxy.mouseDown (mouse (galaxy, inside));
    EXPECT_TRUE (processor.auditionHeld.load());
    galaxy.mouseUp (mouse (galaxy, inside));
}

TEST_F (EditorFixture, ClosingDuringAGalaxyPressLeavesNoPreviewAndNoGesture)
{
    test::GestureLog gestures (processor, {"x", "y"});
    auto& galaxy = child ("galaxy");
    galaxy.mouseDown (mouse (galaxy, {300.0f, 200.0f}));
    ASSERT_TRUE (processor.auditionHeld.load());
    ASSERT_EQ (gestures.open(), 2);

    editor.reset();
    EXPECT_FALSE (processor.auditionHeld.load());
    EXPECT_EQ (gestures.open(), 0);
    EXPECT_EQ (gestures.events, (std::vector<std::string>{"x+", "y+", "x-", "y-"}));
}

TEST_F (EditorFixture, PerformShowsItsOnState)
{
    auto& perform = button ("PERFORM");
    const auto caption = [&] { return perform.findColour (perform.getToggleState() ? 0x1000103 : 0x1000102); };
    EXPECT_EQ (caption(), juce::Colour (0xFFE5EDF6));
    click (perform);
    ASSERT_TRUE (perform.getToggleState());
    EXPECT_EQ (caption(), juce::Colour (0xFF8AF5DC)); // the main accent

    // The face too: the on state draws noticeably more of the accent than the off state.
    const auto accentPixels = [&]
    {
        const auto image = perform.createComponentSnapshot (perform.getLocalBounds());
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 60 && c.getGreen() > c.getRed() + 40)
                    ++n;
        return n;
    };
    const int on = accentPixels();
    click (perform);
    EXPECT_GT (on, 2 * accentPixels() + 50);
}

TEST_F (EditorFixture, ControlsLeaveTheKeyboardFocusToTheKeyboard)
{
    // Every button, toggle, tab, box and list, also those inside the panels, lets the keyboard keep the focus.
    int controls = 0;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr ||
                dynamic_cast<juce::ListBox*> (c) != nullptr)
            {
                ++controls;
                EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName() << " " << c->getTitle();
                EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << c->getName() << " " << c->getTitle();
            }
            visit (*c);
        }
    };
    visit (*editor);
    EXPECT_GT (controls, 20);

    auto& keys = child ("keyboard");
    EXPECT_TRUE (keys.getWantsKeyboardFocus());
    // The window hands its focus to the keyboard first.
    EXPECT_EQ (editor->createKeyboardFocusTraverser()->getDefaultComponent (editor.get()), &keys);

    // A click on a list row climbs to the browser, which gives the focus to none of its children; the search
    // field still takes it when clicked itself.
    auto& browser = child ("presetBrowser");
    EXPECT_EQ (browser.createKeyboardFocusTraverser()->getDefaultComponent (&browser), nullptr);
    EXPECT_TRUE (child ("presetBrowser").getChildComponent (0)->getWantsKeyboardFocus());
}

TEST_F (EditorFixture, PanelViewsTakeTheLookFromTheirFirstAppearance)
{
    // The depth boxes of the WHEELS tab were made before the panel had the window's look: their text boxes must
    // still have the look's transparent outline, not the framework's default grey. The other tab's boxes when it
    // first shows.
    auto& panel = *childNamed<kavui::PerformancePanel> (*editor, "performancePanel");
    click (button ("PERFORM"));
    const auto check = [] (juce::Slider* depth)
    {
        juce::Label* box = nullptr;
        for (auto* c : depth->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000)) << depth->getName();
        EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xFFE5EDF6)) << depth->getName();
    };
    check (&panel.wheels.pitchDepthSlider);
    check (&panel.wheels.modDepthSlider);
    panel.tabs.setCurrentTabIndex (1);
    check (&panel.rhythm.gateSlider);
    check (&panel.rhythm.acidSlider);
}

struct BrowserScroll : EditorFixture
{
    juce::ListBox& list() { return *childNamed<juce::ListBox> (child ("presetBrowser"), "presetList"); }
    int viewY() { return list().getViewport()->getViewPositionY(); }

    // The loaded sound's row lies wholly inside the list's visible part.
    bool loadedRowInView()
    {
        const int row = processor.getCurrentProgram(); // with no filter, row n shows sound n
        const auto r = list().getRowPosition (row, true);
        return r.getY() >= 0 && r.getBottom() <= list().getViewport()->getMaximumVisibleHeight();
    }
};

TEST_F (BrowserScroll, TheLoadedSoundIsInViewAtOpening)
{
    ASSERT_EQ (processor.getCurrentProgram(), 48);
    EXPECT_TRUE (loadedRowInView());
}

TEST_F (BrowserScroll, ASoundLoadedFromOutsideTheListIsScrolledIntoView)
{
    const std::pair<const char*, std::function<void()>> changes[] = {
        {">", [&] { click (button (">")); }},
        {"<", [&] { click (button ("<")); }},
        {"host program change",
         [&]
         {
             processor.setCurrentProgram (90);
             refresh();
         }},
        {"UNDO", [&] { click (button ("UNDO")); }},
        {"host program change to the top",
         [&]
         {
             processor.setCurrentProgram (2);
             refresh();
         }},
    };
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        // Scrolled away from the loaded sound first.
        list().getViewport()->setViewPosition (0, processor.getCurrentProgram() < 40 ? 96 * 49 : 0);
        ASSERT_FALSE (loadedRowInView());
        change();
        EXPECT_TRUE (loadedRowInView()) << processor.getCurrentProgram();
        // and it stays there while nothing changes
        const int y = viewY();
        refresh();
        EXPECT_EQ (viewY(), y);
    }
}

TEST_F (BrowserScroll, AClickInTheListNeverScrollsIt)
{
    list().getViewport()->setViewPosition (0, 20 * 49);
    const int y = viewY();
    auto* rows = list().getViewport()->getViewedComponent();
    test::click (*rows->getComponentAt (10, 22 * 49 + 20));
    ASSERT_EQ (processor.getCurrentProgram(), 22);
    EXPECT_EQ (viewY(), y);

    // The player scrolls away; the loaded sound stays where the player left it.
    list().getViewport()->setViewPosition (0, 60 * 49);
    refresh();
    EXPECT_EQ (viewY(), 60 * 49);
}

TEST (DialogFolder, DocumentsWhenItExistsElseHomeThenTheLastFolderUsed)
{
    const auto homeDir = test::uniqueTempFolder ("kav-home");
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", homeDir.getFullPathName().toRawUTF8(), 1);

    DialogFolder folder;
    EXPECT_EQ (folder.start(), homeDir); // no ~/Documents here

    const auto documents = homeDir.getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (folder.start(), documents);

    const auto sounds = homeDir.getChildFile ("sounds");
    ASSERT_TRUE (sounds.createDirectory());
    folder.used (sounds.getChildFile ("Bright.kavelune"));
    EXPECT_EQ (folder.start(), sounds);
    EXPECT_EQ (DialogFolder().start(), documents); // remembered only while the window lives

    // A folder that went away since is not offered.
    ASSERT_TRUE (sounds.deleteRecursively());
    EXPECT_EQ (folder.start(), documents);

    setenv ("HOME", oldHome.toRawUTF8(), 1);
    homeDir.deleteRecursively();
}

TEST (DialogFolder, SaveOpensInTheSoundFolderMadeOnFirstUseUnlessAFolderWasUsed)
{
    const test::ScopedDataHome data;
    DialogFolder folder;
    const auto loadStart = folder.start();
    ASSERT_FALSE (data.sounds().exists());
    EXPECT_EQ (folder.saveStart(), data.sounds());
    EXPECT_TRUE (data.sounds().isDirectory());
    EXPECT_EQ (folder.start(), loadStart) << "LOAD keeps its own default";

    const auto elsewhere = data.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    folder.used (elsewhere.getChildFile ("Bright.kavelune"));
    EXPECT_EQ (folder.saveStart(), elsewhere);
    EXPECT_EQ (folder.start(), elsewhere);

    // A sound folder that cannot be made: SAVE opens where LOAD does.
    const auto blocker = data.folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    setenv ("XDG_DATA_HOME", blocker.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (DialogFolder().saveStart(), loadStart);
}

struct OwnSoundsInTheWindow : testing::Test
{
    test::ScopedDataHome data;
    KaveluneProcessor processor;
    std::unique_ptr<Editor> editor;
    std::vector<std::pair<juce::String, juce::String>> warnings;

    void open()
    {
        editor = std::make_unique<Editor> (processor);
        editor->warn = [this] (const juce::String& title, const juce::String& text) {
            warnings.push_back ({title, text});
        };
    }

    PresetBrowser& browser() { return *childNamed<PresetBrowser> (*editor, "presetBrowser"); }
    juce::Button& button (const char* caption) { return *buttonCalled (*editor, caption); }
    juce::Viewport& view() { return *browser().list.getViewport(); }

    std::vector<std::string> ownRows()
    {
        std::vector<std::string> names;
        for (int u : browser().userRows)
            names.push_back (browser().userSounds[(size_t)u].name.toStdString());
        return names;
    }

    void clickRow (int r)
    {
        auto& list = browser().list;
        const auto at = list.getRowPosition (r, true).getCentre();
        auto* c = list.getComponentAt (at);
        ASSERT_TRUE (c != nullptr && list.getRowNumberOfComponent (c) == r) << "row " << r << " not in view";
        test::click (*c);
    }

    // Shows only the own sounds and picks one.
    void pickOwn (int n)
    {
        browser().categoryBox.setSelectedId (PresetBrowser::mySoundsId, juce::sendNotificationSync);
        browser().list.scrollToEnsureRowIsOnscreen (n);
        clickRow (n);
    }

    std::vector<float> sound()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }
};

TEST_F (OwnSoundsInTheWindow, SaveProposesTheSoundsNameAddsTheExtensionAndAsksBeforeReplacing)
{
    open();
    std::vector<juce::String> questions;
    bool answer = false;
    editor->ask = [&] (const juce::String& title, const juce::String&, std::function<void (bool)> reply)
    {
        questions.push_back (title);
        reply (answer);
    };
    const auto header = [&]
    {
        editor->timerCallback();
        return processor.soundName() + (processor.modified.load() ? " *" : "");
    };
    const auto wormhole = data.sounds().getChildFile ("Deep Wormhole.kavelune");

    processor.loadFactoryPreset (20, true);
    EXPECT_EQ (editor->proposedSaveFile(),
               data.sounds().getChildFile (juce::String (kav::presets[20].name) + ".kavelune"));

    // A name typed without the extension still makes a sound the lists show.
    editor->saveChosen (data.sounds().getChildFile ("Deep Wormhole"));
    EXPECT_TRUE (wormhole.existsAsFile());
    EXPECT_FALSE (data.sounds().getChildFile ("Deep Wormhole").exists());
    EXPECT_EQ (ownRows(), std::vector<std::string>{"Deep Wormhole"});
    EXPECT_EQ (header(), "Deep Wormhole");
    EXPECT_EQ (editor->proposedSaveFile(), wormhole) << "the loaded own sound is proposed where it lies";

    // Saving the loaded own sound again asks nothing.
    setPlain (processor, "halo", 0.41f);
    EXPECT_EQ (header(), "Deep Wormhole *");
    editor->saveChosen (data.sounds().getChildFile ("Deep Wormhole"));
    EXPECT_TRUE (questions.empty());
    EXPECT_EQ (header(), "Deep Wormhole");

    // Another sound over it: asked first, and kept unless the player agrees.
    processor.loadFactoryPreset (70, true);
    const auto before = wormhole.loadFileAsString();
    editor->saveChosen (data.sounds().getChildFile ("Deep Wormhole"));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (wormhole.loadFileAsString(), before);
    EXPECT_EQ (header(), kav::presets[70].name);
    answer = true;
    editor->saveChosen (data.sounds().getChildFile ("Deep Wormhole.kavelune"));
    EXPECT_EQ (questions.size(), 2u);
    EXPECT_NE (wormhole.loadFileAsString(), before);
    EXPECT_EQ (header(), "Deep Wormhole");
    EXPECT_TRUE (warnings.empty());
}

TEST_F (OwnSoundsInTheWindow, CtrlSSavesTheLoadedOwnSoundAgainInTheStandaloneApp)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KaveluneProcessor app;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    Editor window (app);
    const auto file = data.sounds().getChildFile ("Bass Line.kavelune");
    ASSERT_TRUE (data.sounds().createDirectory());
    ASSERT_TRUE (app.savePatchFile (file));
    setPlain (app, "halo", 0.77f);
    ASSERT_TRUE (app.modified.load());

    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (app.modified.load());
    KaveluneProcessor other;
    ASSERT_TRUE (other.loadPatchFile (file));
    EXPECT_FLOAT_EQ (test::raw (other, "halo"), 0.77f);
}

TEST_F (OwnSoundsInTheWindow, ASavedSoundIsListedWhenTheWindowOpensAndLoadsFromThere)
{
    ASSERT_TRUE (processor.captureSound());
    setPlain (processor, "x", 0.8f);
    setPlain (processor, "halo", 0.37f);
    ASSERT_TRUE (data.sounds().getChildFile ("Night").createDirectory());
    ASSERT_TRUE (processor.savePatchFile (data.sounds().getChildFile ("Night/Night Drive.kavelune")));
    const auto saved = sound();

    processor.loadFactoryPreset (5, true);
    ASSERT_NE (sound(), saved);
    open();
    EXPECT_EQ (ownRows(), std::vector<std::string>{"Night Drive"});
    EXPECT_EQ (browser().getNumRows(), 97);

    pickOwn (0);
    EXPECT_EQ (sound(), saved);
    EXPECT_EQ (processor.soundName(), "Night Drive");
    EXPECT_FALSE (processor.modified.load());
    EXPECT_TRUE (warnings.empty());
    EXPECT_EQ (browser().list.getSelectedRow(), 0) << "its own row, the only one listed";

    // The same snapshot as LOAD takes: UNDO returns to the sound before the pick.
    click (button ("UNDO"));
    EXPECT_EQ (processor.getCurrentProgram(), 5);

    // A sound saved while the window is open shows once the folder is listed again.
    ASSERT_TRUE (processor.savePatchFile (data.sounds().getChildFile ("Another.kavelune")));
    EXPECT_EQ (ownRows(), std::vector<std::string>{"Night Drive"});
    browser().rescan();
    EXPECT_EQ (ownRows(), (std::vector<std::string>{"Another", "Night Drive"}));
}

TEST_F (OwnSoundsInTheWindow, ABrokenFileNeverStopsTheWindowAndPickingItLeavesTheSound)
{
    const std::pair<const char*, const char*> files[] = {
        {"a not xml", "not a sound"},
        {"b other root", "<OTHER><PARAM id=\"x\" value=\"0.1\"/></OTHER>"},
        {"c not a number", "<KAVELUNE_V1><PARAM id=\"x\" value=\"nan\"/></KAVELUNE_V1>"},
        {"d gone", "<KAVELUNE_V1/>"},
        {"e empty", ""},
    };
    ASSERT_TRUE (data.sounds().createDirectory());
    for (const auto& [name, text] : files)
        ASSERT_TRUE (data.sounds().getChildFile (juce::String (name) + ".kavelune").replaceWithText (text));
    setPlain (processor, "x", 0.7f);
    const auto before = sound();

    open();
    // The empty file is left out when listing, the others fail when picked.
    ASSERT_EQ (ownRows(), (std::vector<std::string>{"a not xml", "b other root", "c not a number", "d gone"}));
    ASSERT_TRUE (data.sounds().getChildFile ("d gone.kavelune").deleteFile());

    for (int n = 0; n < 4; ++n)
    {
        SCOPED_TRACE (n);
        pickOwn (n);
        EXPECT_EQ (sound(), before);
        ASSERT_EQ ((int)warnings.size(), n + 1);
        EXPECT_EQ (warnings.back().first, "Load failed");
        EXPECT_EQ (warnings.back().second, "Choose a valid KAVELUNE sound file (maximum 1 MB).");
    }
    // Taken before the attempt, as LOAD does.
    EXPECT_TRUE (button ("UNDO").isEnabled());
}

TEST_F (OwnSoundsInTheWindow, PickingAnOwnSoundLeavesTheListWhereItIs)
{
    // A factory sound saved as it is keeps its factory number, but its own row lights up when it loads.
    processor.loadFactoryPreset (20, true);
    ASSERT_TRUE (data.sounds().createDirectory());
    ASSERT_TRUE (processor.savePatchFile (data.sounds().getChildFile ("Twenty.kavelune")));
    processor.loadFactoryPreset (70, true);
    open();

    browser().list.scrollToEnsureRowIsOnscreen (96);
    const int y = view().getViewPositionY();
    ASSERT_GT (y, 70 * 49);
    clickRow (96);
    EXPECT_EQ (processor.getCurrentProgram(), 20);
    EXPECT_EQ (browser().list.getSelectedRow(), 96);
    EXPECT_EQ (view().getViewPositionY(), y);
    editor->timerCallback();
    EXPECT_EQ (view().getViewPositionY(), y);
}

TEST (EditorFactory, ProcessorCreatesTheWindow)
{
    KaveluneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 860);
    EXPECT_TRUE (editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    // Down to three quarters of the designed size, up to twice it.
    EXPECT_EQ (limits->getMinimumWidth(), 900);
    EXPECT_EQ (limits->getMinimumHeight(), 645);
    EXPECT_EQ (limits->getMaximumWidth(), 2560);
    EXPECT_EQ (limits->getMaximumHeight(), 1720);
}

// A fresh configuration folder while it lives: XDG_CONFIG_HOME points into it.
struct ScopedConfigHome
{
    ScopedConfigHome() { setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1); }
    ~ScopedConfigHome()
    {
        unsetenv ("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }
    juce::File folder = test::uniqueTempFolder ("kav-config");
};

TEST (WindowSize, TheChosenSizeIsRememberedForTheUser)
{
    const ScopedConfigHome config;
    KaveluneProcessor processor;
    {
        Editor editor (processor);
        ASSERT_EQ (editor.getBounds(), Rect (0, 0, 1280, 860)) << "nothing remembered, no desktop scale";
        EXPECT_EQ (editor.sizeChoice(), 100);
        editor.chooseSize (150);
        EXPECT_EQ (editor.getBounds(), Rect (0, 0, 1920, 1290));
        editor.setSize (1500, 1000);
        EXPECT_EQ (editor.sizeChoice(), 0) << "a free resize is no choice";
    }
    EXPECT_TRUE (windowsize::settingsFile().existsAsFile());
    {
        Editor editor (processor);
        EXPECT_EQ (editor.getBounds(), Rect (0, 0, 1920, 1290));
        int ticked = 0;
        const auto menu = editor.sizeMenu(); // the iterator reads the menu it is given: it must outlive the loop
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            ticked += it.getItem().isTicked ? it.getItem().itemID : 0;
        EXPECT_EQ (ticked, 150);
    }
    // What the file holds is checked where it enters: no size outside the choices.
    for (const auto* text : {"<PROPERTIES><VALUE name=\"size\" val=\"5000\"/></PROPERTIES>", "not a settings file"})
    {
        ASSERT_TRUE (windowsize::settingsFile().replaceWithText (text));
        EXPECT_EQ (windowsize::remembered(), 0) << text;
        Editor editor (processor);
        EXPECT_EQ (editor.getBounds(), Rect (0, 0, 1280, 860)) << text;
    }
}

TEST (WindowSize, TheDesktopsScaleChoosesTheFirstSize)
{
    const struct
    {
        const char* resources;
        const char* gdkScale;
        double applied;
        int choice;
    } cases[] = {
        {"", "", 1.0, 100},
        {"Xft.dpi:\t192\nXft.antialias:\t1\n", "", 1.0, 200},
        {"Xcursor.size: 24\nXft.dpi: 144\n", "", 1.0, 150},
        {"Xft.dpi:\t120\n", "", 1.0, 125},
        {"", "2", 1.0, 200},
        {"Xft.dpi:\t96\n", "2", 1.0, 200},
        // The framework scales its windows by 2 already: nothing more to add.
        {"Xft.dpi:\t192\n", "", 2.0, 100},
        // Nonsense is ignored.
        {"Xft.dpi: -5\n", "two", 1.0, 100},
        {"Xft.dpi: 100000\n", "99", 1.0, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.resources << " GDK_SCALE=" << c.gdkScale);
        EXPECT_EQ (windowsize::choiceFor (windowsize::desktopScale (c.resources, c.gdkScale), c.applied), c.choice);
    }
}
} // namespace
