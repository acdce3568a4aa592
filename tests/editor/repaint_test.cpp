#include "tests/common/EditorTesting.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using test::childNamed;
using test::samePixels;
using test::setPlain;

// Notes every area the window is asked to repaint, its own or one of its children's.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        all = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    bool empty() const { return !all && areas.isEmpty(); }
    void clear()
    {
        all = false;
        areas.clear();
    }

    bool all = false;
    juce::RectangleList<int> areas;
};

struct Repaints : testing::Test
{
    Repaints()
    {
        editor.setVisible (true);
        editor.setCachedComponentImage (log); // owned by the editor
        tick();
        tick(); // the galaxy's trail takes its first point
        log->clear();
    }

    Galaxy& galaxy() { return *childNamed<Galaxy> (editor, "galaxy"); }
    kavui::PerformancePanel& performance() { return *childNamed<kavui::PerformancePanel> (editor, "performancePanel"); }

    // One tick of every timer in the window.
    void tick()
    {
        editor.timerCallback();
        galaxy().timerCallback();
        performance().wheels.timerCallback();
        performance().rhythm.timerCallback();
    }

    juce::Image picture() { return editor.createComponentSnapshot (editor.getLocalBounds()); }

    // The last picture with only the logged areas painted again.
    juce::Image repaintedOver (const juce::Image& before)
    {
        auto image = before.createCopy();
        juce::Graphics g (image);
        if (!log->all)
            g.reduceClipRegion (log->areas);
        editor.paintEntireComponent (g, true);
        return image;
    }

    KaveluneProcessor processor;
    Editor editor{processor};
    RepaintLog* log = new RepaintLog;
};

TEST_F (Repaints, NothingWhileNothingChanges)
{
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE (log->empty()) << log->areas.getBounds().toString();

    // Also with a sound playing in a host that stopped calling: the read-outs stay where the last block left them.
    processor.outputPeak = 0.4f;
    processor.activeVoices = 2;
    processor.scope[5] = 0.3f;
    tick();
    log->clear();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE (log->empty()) << log->areas.getBounds().toString();

    // And while a learn waits, with a controller bound and a tuning loaded.
    juce::String error;
    ASSERT_TRUE (processor.loadScale ("Just\n2\n3/2\n2/1\n", error));
    processor.controllerBindings.bind (74, kav::parameterIndex ("halo"));
    processor.learnController ("alien");
    tick();
    log->clear();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE (log->empty()) << log->areas.getBounds().toString();
}

struct ChangeCase
{
    const char* what;
    std::function<void (KaveluneProcessor&)> change;
    juce::Rectangle<int> within; // every repainted area lies inside, in the window at 1280 x 860
};

TEST_F (Repaints, OnlyWhatChangedAndThatCompletely)
{
    const juce::Rectangle<int> header (0, 0, 1280, 96), galaxyArea (254, 114, 762, 494);
    // A changed parameter marks the sound name with " *"; the gene bars follow the genome.
    const auto starAndGenome = galaxyArea.getUnion ({1028, 590, 232, 8}).getUnion ({254, 15, 790, 32});
    const ChangeCase cases[] = {
        {"voices", [] (KaveluneProcessor& p) { p.activeVoices = 5; }, {1030, 70, 60, 24}},
        {"meter", [] (KaveluneProcessor& p) { p.outputPeak = 0.05f; }, header.getUnion (galaxyArea)},
        {"scope", [] (KaveluneProcessor& p) { p.scope[40] = -0.6f; }, {254, 540, 762, 68}},
        {"scope write position", [] (KaveluneProcessor& p) { p.scopeWrite = 77; }, {254, 540, 762, 68}},
        {"star", [] (KaveluneProcessor& p) { setPlain (p, "x", 0.53f); }, starAndGenome},
        {"sector", [] (KaveluneProcessor& p) { setPlain (p, "y", 0.15f); }, starAndGenome},
        {"seed", [] (KaveluneProcessor& p) { setPlain (p, "seed", 4242.0f); }, {0, 0, 1280, 608}},
        {"knob", [] (KaveluneProcessor& p) { setPlain (p, "halo", 0.8f); }, {254, 625, 1006, 125}},
        // The knob that waits for a controller, and the hint line under the strip.
        {"learning", [] (KaveluneProcessor& p) { p.learnController ("halo"); }, {254, 625, 1006, 141}},
        {"learnt", [] (KaveluneProcessor& p) { p.cancelLearning(); }, {254, 625, 1006, 141}},
        {"tuning",
         [] (KaveluneProcessor& p)
         {
             juce::String error;
             p.loadScale ("Just\n2\n3/2\n2/1\n", error);
         },
         {254, 745, 1006, 25}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tick();
        const auto before = picture();
        log->clear();

        c.change (processor);
        tick();
        ASSERT_FALSE (log->empty());
        EXPECT_FALSE (log->all);
        EXPECT_TRUE (c.within.contains (log->areas.getBounds())) << log->areas.getBounds().toString();
        // Painting only those areas gives the whole new picture.
        EXPECT_TRUE (samePixels (repaintedOver (before), picture()));
    }
}

TEST_F (Repaints, TheRunningStepRepaintsTwoCells)
{
    setPlain (processor, "pattern", 2.0f);
    test::click (*test::buttonCalled (editor, "PERFORM"));
    performance().tabs.setCurrentTabIndex (1);
    processor.displayStep = 3;
    tick();
    const auto before = picture();
    log->clear();

    processor.displayStep = 4;
    tick();
    ASSERT_EQ (log->areas.getNumRectangles(), 2);
    const auto cellWidth = (performance().rhythm.getWidth() - 24) / 16;
    for (const auto& r : log->areas)
        EXPECT_LE (r.getWidth(), cellWidth + 2);
    EXPECT_TRUE (samePixels (repaintedOver (before), picture()));

    log->clear();
    tick();
    EXPECT_TRUE (log->empty());
}
} // namespace

namespace
{
TEST_F (Repaints, AQuietWindowLooksLessOftenUntilSomethingMoves)
{
    ASSERT_EQ (editor.refreshInterval(), 50);
    for (int i = 0; i < 25; ++i)
        tick();
    EXPECT_GT (editor.refreshInterval(), 50);

    const std::pair<const char*, std::function<void()>> moves[] = {
        {"host parameter", [&] { setPlain (processor, "alien", 0.9f); }},
        {"output", [&] { processor.outputPeak = 0.3f; }},
        {"running step", [&] { processor.displayStep = 7; }},
        {"hardware mod wheel", [&] { processor.modWheel = 0.4f; }},
    };
    for (const auto& [what, move] : moves)
    {
        SCOPED_TRACE (what);
        for (int i = 0; i < 25; ++i)
            tick();
        ASSERT_GT (editor.refreshInterval(), 50);
        move();
        tick();
        EXPECT_EQ (editor.refreshInterval(), 50);
    }

    // A press in the window wakes it at once: a drag is followed from its first event.
    for (int i = 0; i < 25; ++i)
        tick();
    ASSERT_GT (editor.refreshInterval(), 50);
    auto& g = galaxy();
    const juce::Point<float> at (200.0f, 150.0f);
    g.mouseDown (test::mouse (g, at));
    editor.mouseDown (test::mouse (g, at));
    EXPECT_EQ (editor.refreshInterval(), 50);
    g.mouseUp (test::mouse (g, at));
}
} // namespace

namespace
{
bool hasCaret (juce::Component& c)
{
    for (auto* child : c.getChildren())
        if (dynamic_cast<juce::CaretComponent*> (child) != nullptr || hasCaret (*child))
            return true;
    return false;
}

// Nothing in the window keeps a clock of its own that wakes it while idle: the on-screen keyboard shows a press
// at once and otherwise on the window's tick, and the search field's blinking caret exists only while it has the
// keys.
TEST_F (Repaints, TheKeyboardAndTheSearchFieldWakeNothingOfTheirOwn)
{
    test::HeadlessWindow window (editor);
    auto& keys = *childNamed<Keyboard> (editor, "keyboard");
    EXPECT_FALSE (((juce::Timer*)&keys)->isTimerRunning());
    const juce::Point<float> at (keys.getKeyStartPosition (60) + keys.getKeyWidth() / 2.0f, 50.0f);
    keys.mouseDown (test::mouse (keys, at));
    EXPECT_FALSE (log->empty());
    log->clear();
    keys.mouseUp (test::mouse (keys, at));
    EXPECT_FALSE (log->empty());

    // A note from elsewhere shows on the window's next tick.
    log->clear();
    processor.keyboardState.noteOn (1, 60, 0.8f);
    tick();
    EXPECT_FALSE (log->empty());
    processor.keyboardState.noteOff (1, 60, 0.0f);

    auto& search = childNamed<PresetBrowser> (editor, "presetBrowser")->searchBox;
    EXPECT_FALSE (hasCaret (search));
    window.peer().grabFocus();
    search.grabKeyboardFocus();
    EXPECT_TRUE (hasCaret (search));
    keys.grabKeyboardFocus();
    EXPECT_FALSE (hasCaret (search));
}
} // namespace
