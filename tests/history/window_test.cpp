#include "tests/common/EditorTesting.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using test::buttonCalled;
using test::childNamed;

// Notes whether the window was asked to repaint anything.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return asked = true; }
    bool invalidate (const juce::Rectangle<int>& r) override
    {
        areas.add (r);
        return asked = true;
    }
    juce::RectangleList<int> areas;
    void releaseResources() override {}
    bool asked = false;
};

struct Walk : testing::Test
{
    Walk() { tick(); }

    KaveluneProcessor processor;
    Editor editor{processor};
    test::HeadlessWindow window{editor};

    Galaxy& galaxy() { return *childNamed<Galaxy> (editor, "galaxy"); }
    void tick()
    {
        editor.timerCallback();
        galaxy().timerCallback();
    }

    // Where the star at (u, v) lies in the window.
    juce::Point<int> at (float u, float v)
    {
        const auto geo = GalaxyGeometry::of (galaxy().getWidth(), galaxy().getHeight());
        return galaxy().getPosition() + geo.pixel (u, v).roundToInt();
    }

    // A press, a drag through a second place and the release there, with the window's clock between.
    void drag (float u, float v)
    {
        window.press (at (0.5f * (u + 0.5f), 0.5f * (v + 0.5f)));
        tick();
        window.press (at (u, v));
        tick();
        window.release (at (u, v));
        tick();
    }

    kav::SoundStep sound() { return processor.sounds.now(); }

    bool key (juce::juce_wchar c, juce::ModifierKeys mods)
    {
        const bool used = window.key (juce::KeyPress (c, mods, 0));
        tick();
        return used;
    }
    bool back() { return key ('z', juce::ModifierKeys::ctrlModifier); }
};

// Twenty places, a capture and a load; Ctrl+Z walks back through every one of them and Ctrl+Shift+Z and Ctrl+Y
// forward again.
TEST_F (Walk, CtrlZWalksBackThroughEverySoundAndForwardAgain)
{
    std::vector<kav::SoundStep> passed{sound()};
    for (int k = 0; k < 20; ++k)
    {
        drag (0.1f + 0.04f * (float)k, 0.8f - 0.03f * (float)k);
        passed.push_back (sound());
    }
    window.clickOn (*buttonCalled (editor, "CAPTURE"));
    tick();
    passed.push_back (sound());
    window.clickOn (*buttonCalled (editor, ">"));
    tick();
    passed.push_back (sound());
    for (size_t k = 1; k < passed.size(); ++k)
        ASSERT_NE (passed[k].values, passed[k - 1].values) << k;

    for (size_t k = passed.size() - 1; k-- > 0;)
    {
        ASSERT_TRUE (back());
        EXPECT_EQ (sound().values, passed[k].values) << k;
        EXPECT_EQ (sound().name, passed[k].name) << k;
        EXPECT_EQ (sound().modified, passed[k].modified) << k;
    }
    back();
    EXPECT_EQ (sound().values, passed[0].values);

    for (size_t k = 1; k < passed.size(); ++k)
    {
        ASSERT_TRUE (key (k % 2 == 0 ? 'y' : 'z',
                          k % 2 == 0 ? juce::ModifierKeys::ctrlModifier
                                     : juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (sound().values, passed[k].values) << k;
    }
}

TEST_F (Walk, TheTrailLeadsBackToEachPlaceOfTheNeighbourhood)
{
    drag (0.2f, 0.3f);
    const auto first = sound();
    drag (0.7f, 0.2f);
    // A knob between two drags: its sound is the one the trail returns to at that place.
    processor.setPhysical ("matter", 0.9f, true);
    tick();
    const auto turned = sound();
    drag (0.8f, 0.8f);

    // The start, the first drag, the knob at the second place; never the place the star is at.
    const auto dots = galaxy().trailDots();
    ASSERT_EQ (dots.size(), 3u);
    EXPECT_EQ (dots[1].star, juce::Point<float> (first.values[0], first.values[1]));
    EXPECT_LT (dots[2].age, dots[1].age);

    window.click (at (dots[1].star.x, dots[1].star.y));
    tick();
    EXPECT_EQ (sound().values, first.values);
    window.click (at (dots[2].star.x, dots[2].star.y));
    tick();
    EXPECT_EQ (sound().values, turned.values);

    // Each return is a step of its own: back from it is the sound before it.
    ASSERT_TRUE (back());
    EXPECT_EQ (sound().values, first.values);

    // A capture opens a new neighbourhood with no trail yet.
    window.clickOn (*buttonCalled (editor, "CAPTURE"));
    tick();
    EXPECT_TRUE (galaxy().trailDots().empty());
}

TEST_F (Walk, ABComparesTwoSoundsAndEachSwitchIsAStep)
{
    auto& ab = *buttonCalled (editor, "A/B");
    auto& slot = *childNamed<juce::Label> (editor, "slot");
    auto& copy = *childNamed<juce::Button> (editor, "copySlot");
    const auto press = [this] (juce::Button& b)
    {
        window.clickOn (b);
        tick();
    };
    EXPECT_EQ (slot.getText(), "A");
    EXPECT_EQ (copy.getButtonText(), juce::String (juce::CharPointer_UTF8 ("COPY A\xe2\x86\x92"
                                                                           "B")));

    const auto a = sound();
    // Nothing held yet: both slots start with the sound.
    press (ab);
    EXPECT_EQ (slot.getText(), "B");
    EXPECT_EQ (copy.getButtonText(), juce::String (juce::CharPointer_UTF8 ("COPY B\xe2\x86\x92"
                                                                           "A")));
    EXPECT_EQ (sound().values, a.values);
    drag (0.9f, 0.1f);
    const auto b = sound();

    press (ab);
    EXPECT_EQ (slot.getText(), "A");
    EXPECT_EQ (sound().values, a.values);
    EXPECT_EQ (sound().modified, a.modified);
    press (ab);
    EXPECT_EQ (sound().values, b.values);
    EXPECT_TRUE (sound().modified);

    // Each switch is a step: Ctrl+Z goes back to A's sound.
    ASSERT_TRUE (back());
    EXPECT_EQ (sound().values, a.values);
    ASSERT_TRUE (key ('y', juce::ModifierKeys::ctrlModifier));

    // COPY: the other slot takes what plays.
    press (copy);
    press (ab);
    EXPECT_EQ (slot.getText(), "A");
    EXPECT_EQ (sound().values, b.values);
}

TEST_F (Walk, TheKeyboardMenuSwitchesProgramChangesOnAndOff)
{
    const auto ticked = [this]
    {
        const auto menu = editor.tuningMenu(); // the iterator reads the menu it is given: it must outlive the loop
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == Editor::followProgramChangeItem)
                return it.getItem().isTicked;
        ADD_FAILURE() << "no such item";
        return false;
    };
    EXPECT_FALSE (ticked());
    editor.chooseTuning (Editor::followProgramChangeItem);
    EXPECT_TRUE (processor.followsProgramChanges());
    EXPECT_TRUE (ticked());
    editor.chooseTuning (Editor::followProgramChangeItem);
    EXPECT_FALSE (processor.followsProgramChanges());
}

TEST_F (Walk, AQuietWindowWithATrailRepaintsNothing)
{
    drag (0.2f, 0.3f);
    drag (0.7f, 0.2f);
    ASSERT_FALSE (galaxy().trailDots().empty());
    tick();
    auto* log = new RepaintLog();
    editor.setCachedComponentImage (log); // owned by the editor
    log->asked = false;
    for (int k = 0; k < 10; ++k)
        tick();
    EXPECT_FALSE (log->asked) << log->areas.getBounds().toString();
}
} // namespace
