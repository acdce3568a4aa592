/*
 * Tests the galaxy view and its helpers. `GalaxyGeometry::of` fits a square into a given size,
 * `statusLine` turns the star's position, depth and engine into text, and `Galaxy`'s mouse
 * handlers write the x and y parameters. `GestureLog` records each parameter gesture as "+" when
 * it opens and "-" when it closes, so tests can check the pairs. Other tests cover when a press
 * holds an audition preview, that destroying the view mid-press releases everything, and that the
 * drawn background matches a new view after a reseed or resize. Mouse events are built with
 * `mouse` and sent to the handlers directly, and the view's timer is ticked by hand.
 */
#include "tests/common/EditorTesting.h"
#include "editor/Galaxy.h"

#include <gtest/gtest.h>

namespace
{
using test::mouse;
using test::raw;
using test::samePixels;
using test::setPlain;

struct GeometryCase
{
    int w, h;
    float side, cx, cy;
};

TEST (GalaxyGeometry, SquareCentreAndRadii)
{
    // Each case gives a window size and the expected square side and centre. The left and top
    // edges are checked below as the centre minus half the side: at the default size, 381 - 186.5
    // = 194.5 and 240.5 - 186.5 = 54.
    const GeometryCase cases[] = {
        {762, 494, 373.0f, 381.0f, 240.5f}, // the editor's default size
        {452, 284, 163.0f, 226.0f, 135.5f}, // the editor's minimum size
        {60, 100, 0.0f, 40.0f, 54.0f},      // too small: every extent clips at zero
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << "x" << c.h);
        const auto geo = GalaxyGeometry::of (c.w, c.h);
        EXPECT_FLOAT_EQ (geo.side, c.side);
        EXPECT_FLOAT_EQ (geo.cx, c.cx);
        EXPECT_FLOAT_EQ (geo.cy, c.cy);
        EXPECT_FLOAT_EQ (geo.left, c.cx - c.side / 2.0f);
        EXPECT_FLOAT_EQ (geo.top, c.cy - c.side / 2.0f);
    }
    const auto geo = GalaxyGeometry::of (762, 494);
    // `R` and `B` are checked only at the default size, to within 0.005.
    EXPECT_NEAR (geo.R, 145.47f, 0.005f);
    EXPECT_NEAR (geo.B, 179.04f, 0.005f);
    // `pixel` maps unit coordinates onto the square. The point (0, 1) becomes (194.5 + 0 × 373, 54
    // + 373) = (194.5, 427).
    EXPECT_EQ (geo.pixel (0.5f, 0.5f), juce::Point<float> (381.0f, 240.5f));
    EXPECT_EQ (geo.pixel (0.0f, 1.0f), juce::Point<float> (194.5f, 427.0f));
}

struct StatusCase
{
    float x, y, depth;
    int engine;
    const char* text;
};

TEST (GalaxyStatus, SpeciesAndMutationByStarPosition)
{
    // Each case gives a star position, depth and engine, and the expected text. The two 0.50313
    // cases show that depth scales the mutation. At full depth the star reads 3%, but at depth 0.5
    // the same position falls back to CORE SEED. Engine 0 shows the legacy text wherever the star
    // is.
    const StatusCase cases[] = {
        {0.5f, 0.5f, 1.0f, 1, "CORE SEED"},
        {0.5f, 0.1f, 1.0f, 1, "AURORA   /   100% MUTATION"},  // straight up
        {0.9f, 0.5f, 1.0f, 1, "FERAL   /   100% MUTATION"},   // right
        {1.0f, 1.0f, 0.6f, 1, "CHOIR   /   60% MUTATION"},    // a corner mutates as much as the ring
        {0.5f, 0.8f, 1.0f, 1, "DUST   /   83% MUTATION"},     // down, inside the ring
        {0.1f, 0.5f, 1.0f, 1, "RELIC   /   100% MUTATION"},   // left
        {0.2f, 0.2f, 1.0f, 1, "CHIMERA   /   100% MUTATION"}, // up-left, where the angle wraps
        {0.50313f, 0.5f, 1.0f, 1, "FERAL   /   3% MUTATION"}, // just above the core threshold
        {0.50313f, 0.5f, 0.5f, 1, "CORE SEED"},               // depth scales the mutation below it
        {0.9f, 0.1f, 1.0f, 0, "LEGACY v0.1 SOUND"},           // wherever the star is
    };
    for (const auto& c : cases)
    {
        kav::Controls controls;
        controls.x = c.x;
        controls.y = c.y;
        controls.depth = c.depth;
        controls.engine = c.engine;
        EXPECT_EQ (statusLine (controls), c.text) << c.x << ", " << c.y;
    }
}

struct GalaxyFixture : testing::Test
{
    GalaxyFixture() { galaxy.setSize (762, 494); }

    KaveluneProcessor processor;
    Galaxy galaxy{processor};
    test::GestureLog gestures{processor, {"x", "y"}};

    // The galaxy square at the default size: corner (194.5, 54), side 373.
    juce::Point<float> at (float u, float v) const { return {194.5f + u * 373.0f, 54.0f + v * 373.0f}; }
};

TEST_F (GalaxyFixture, PressMovesTheStarToThePointerClampedToTheSquare)
{
    // Each pair gives a pointer position and the star it should produce. A pointer outside the
    // square is clamped per axis: (761, 240.5) is right of the square at the height of the centre,
    // so it gives (1, 0.5).
    const std::pair<juce::Point<float>, juce::Point<float>> cases[] = {
        {at (0.5f, 0.5f), {0.5f, 0.5f}},  {at (0.25f, 0.8f), {0.25f, 0.8f}},
        {{0.0f, 0.0f}, {0.0f, 0.0f}},     // above and left of the square
        {{761.0f, 240.5f}, {1.0f, 0.5f}}, // right of it, level with the centre
        {{381.0f, 493.0f}, {0.5f, 1.0f}}, // below it
    };
    for (const auto& [pointer, star] : cases)
    {
        galaxy.mouseDown (mouse (galaxy, pointer));
        EXPECT_NEAR (raw (processor, "x"), star.x, 1e-5f) << pointer.toString();
        EXPECT_NEAR (raw (processor, "y"), star.y, 1e-5f) << pointer.toString();
        galaxy.mouseUp (mouse (galaxy, pointer));
    }
}

TEST_F (GalaxyFixture, ShiftDragMovesAtFifteenHundredthsFromThePressPosition)
{
    setPlain (processor, "x", 0.2f);
    setPlain (processor, "y", 0.7f);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

    // A press with Shift leaves the star where it is.
    const auto down = at (0.9f, 0.1f);
    galaxy.mouseDown (mouse (galaxy, down, shift));
    EXPECT_FLOAT_EQ (raw (processor, "x"), 0.2f);
    EXPECT_FLOAT_EQ (raw (processor, "y"), 0.7f);

    // The drag moves 40 pixels right and 100 up from the press. x becomes 0.2 + 40/373 × 0.15 ≈
    // 0.2161, and y becomes 0.7 - 100/373 × 0.15 ≈ 0.6598.
    galaxy.mouseDrag (mouse (galaxy, down + juce::Point<float> (40.0f, -100.0f), shift, down));
    EXPECT_NEAR (raw (processor, "x"), 0.2f + 40.0f / 373.0f * 0.15f, 1e-5f);
    EXPECT_NEAR (raw (processor, "y"), 0.7f - 100.0f / 373.0f * 0.15f, 1e-5f);

    // Without Shift the star follows the pointer again; with it, the travel counts from the press.
    galaxy.mouseDrag (mouse (galaxy, at (0.6f, 0.6f), {}, down));
    EXPECT_NEAR (raw (processor, "x"), 0.6f, 1e-5f);
    // The drag counts from the press again and from the star's value of 0.2 before it, not from
    // 0.6. x becomes 0.2 - 20/373 × 0.15 ≈ 0.1920. y would be 0.7 + 3000/373 × 0.15 ≈ 1.91, which
    // clamps to 1.
    galaxy.mouseDrag (mouse (galaxy, down + juce::Point<float> (-20.0f, 3000.0f), shift, down));
    EXPECT_NEAR (raw (processor, "x"), 0.2f - 20.0f / 373.0f * 0.15f, 1e-5f);
    EXPECT_FLOAT_EQ (raw (processor, "y"), 1.0f);
    galaxy.mouseUp (mouse (galaxy, down, shift));
}

TEST_F (GalaxyFixture, ShiftDragCountsFromTheStarBeforeAPressThatMovedIt)
{
    setPlain (processor, "x", 0.2f);
    setPlain (processor, "y", 0.7f);
    const auto down = at (0.5f, 0.5f);
    galaxy.mouseDown (mouse (galaxy, down));
    EXPECT_NEAR (raw (processor, "x"), 0.5f, 1e-5f);

    galaxy.mouseDrag (mouse (galaxy, down + juce::Point<float> (40.0f, 0.0f),
                             juce::ModifierKeys (juce::ModifierKeys::shiftModifier), down));
    // The press put x at 0.5, but the Shift offset is added to 0.2, the star's position before
    // that press.
    EXPECT_NEAR (raw (processor, "x"), 0.2f + 40.0f / 373.0f * 0.15f, 1e-5f);
    EXPECT_NEAR (raw (processor, "y"), 0.7f, 1e-5f);
    galaxy.mouseUp (mouse (galaxy, down));
}

TEST_F (GalaxyFixture, GesturesOpenAndCloseInPairs)
{
    int releases = 0;
    galaxy.onRelease = [&] { ++releases; };

    const auto down = at (0.3f, 0.3f);
    galaxy.mouseDown (mouse (galaxy, down));
    galaxy.mouseDrag (mouse (galaxy, at (0.4f, 0.35f), {}, down));
    // The press opens one gesture per axis, and the drag opens no further ones.
    EXPECT_EQ (gestures.events, (std::vector<std::string>{"x+", "y+"}));
    galaxy.mouseUp (mouse (galaxy, at (0.4f, 0.35f)));
    EXPECT_EQ (gestures.events, (std::vector<std::string>{"x+", "y+", "x-", "y-"}));
    EXPECT_EQ (releases, 1);

    // A double-click recentres the star, each axis in its own gesture inside the press's.
    gestures.events.clear();
    galaxy.mouseDown (mouse (galaxy, down, {}, {}, 2));
    galaxy.mouseDoubleClick (mouse (galaxy, down, {}, {}, 2));
    EXPECT_FLOAT_EQ (raw (processor, "x"), 0.5f);
    EXPECT_FLOAT_EQ (raw (processor, "y"), 0.5f);
    galaxy.mouseUp (mouse (galaxy, down, {}, {}, 2));
    // The press opens x and y. The double-click nests a complete x pair and then a complete y pair
    // inside them. The release closes the outer pair.
    EXPECT_EQ (gestures.events, (std::vector<std::string>{"x+", "y+", "x+", "x-", "y+", "y-", "x-", "y-"}));
    EXPECT_EQ (releases, 2);
}

struct PreviewCase
{
    bool auditionEnabled;
    int activeVoices;
    float engine;
    bool previews;
};

TEST (GalaxyPreview, OnlyWhenAllowedAndNothingSounds)
{
    // A preview is held only when audition is enabled, no voice is active and the engine is not 0.
    // Each of the other cases breaks exactly one of these conditions.
    const PreviewCase cases[] = {
        {true, 0, 1.0f, true},
        {true, 1, 1.0f, false},  // a voice sounds
        {true, 0, 0.0f, false},  // legacy sound
        {false, 0, 1.0f, false}, // audition off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.auditionEnabled << " " << c.activeVoices << " " << c.engine);
        KaveluneProcessor processor;
        setPlain (processor, "engine", c.engine);
        processor.activeVoices = c.activeVoices;
        Galaxy galaxy (processor);
        galaxy.setSize (762, 494);
        galaxy.auditionEnabled = c.auditionEnabled;

        galaxy.mouseDown (mouse (galaxy, {300.0f, 200.0f}));
        EXPECT_EQ (processor.auditionHeld.load(), c.previews);
        processor.activeVoices = 0; // the voice ending during the press starts nothing
        galaxy.mouseDrag (mouse (galaxy, {320.0f, 200.0f}, {}, juce::Point<float> (300.0f, 200.0f)));
        EXPECT_EQ (processor.auditionHeld.load(), c.previews);
        galaxy.mouseUp (mouse (galaxy, {320.0f, 200.0f}));
        // Whatever happened on the press, the release leaves no preview held.
        EXPECT_FALSE (processor.auditionHeld.load());
    }
}

TEST (GalaxyLifetime, DestroyedDuringAPressLeavesNoPreviewAndNoGesture)
{
    KaveluneProcessor processor;
    test::GestureLog gestures (processor, {"x", "y"});
    {
        Galaxy galaxy (processor);
        galaxy.setSize (762, 494);
        galaxy.mouseDown (mouse (galaxy, {300.0f, 200.0f}));
        ASSERT_TRUE (processor.auditionHeld.load());
        // The press has opened an x gesture and a y gesture, and it holds a preview.
        ASSERT_EQ (gestures.open(), 2);
    }
    // Destroying the view alone must drop the preview and close both gestures, with no mouse-up
    // ever sent.
    EXPECT_FALSE (processor.auditionHeld.load());
    EXPECT_EQ (gestures.open(), 0);
}

// What the view shows after its next tick.
juce::Image snapshot (Galaxy& galaxy)
{
    // The tick is run by hand, since no timer fires in a test, so the view is up to date before it
    // is captured.
    galaxy.timerCallback();
    return galaxy.createComponentSnapshot (galaxy.getLocalBounds());
}

TEST (GalaxyBackground, RedrawnForANewSeedAndANewSize)
{
    KaveluneProcessor processor;
    Galaxy galaxy (processor);
    galaxy.setSize (762, 494);
    const auto before = snapshot (galaxy);

    // A view that has drawn before must draw exactly what a new one draws.
    const auto fresh = [&processor] (int w, int h)
    {
        Galaxy other (processor);
        other.setSize (w, h);
        return snapshot (other);
    };

    setPlain (processor, "seed", 4242.0f);
    const auto reseeded = snapshot (galaxy);
    // The reseeded view must differ from the old picture and match a new view at the same size.
    // This shows the old background was redrawn for the new seed, not kept.
    EXPECT_FALSE (samePixels (reseeded, before)); // the arms scatter differently
    EXPECT_TRUE (samePixels (reseeded, fresh (762, 494)));

    galaxy.setSize (600, 400);
    // After a resize, the view must likewise match a new view of 600 × 400.
    EXPECT_TRUE (samePixels (snapshot (galaxy), fresh (600, 400)));
}
} // namespace
