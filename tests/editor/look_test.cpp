/*
 * Checks the editor's look from outside: the colours it gives for raw framework identifiers, the
 * contrast of popup menus and dialog colours, how choice-list popups split into columns, button
 * fonts and faces, knob scale dots, and how controls, library rows, tooltips and the level meter
 * react. Drawing tests either record what a renderer was asked to fill or read pixels back from
 * images, and they judge colours through test::contrast ratios. The Pointer fixture keeps one
 * processor, editor and headless window per test. It takes a component through its away, over and
 * pressed states by moving and pressing the simulated pointer.
 */
#include "tests/common/EditorTesting.h"
#include "tests/editor/Contrast.h"
#include "tests/editor/HeadlessWindow.h"
#include "editor/CosmicLook.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Each pair maps an identifier to the exact ARGB the look must return. A zero value means the
// colour must come back fully transparent, and the identifier is streamed in hex on failure so the
// failing entry can be found.
TEST (CosmicLook, ColourSchemeByFrameworkIdentifier)
{
    // Raw identifiers, so that a widget colour set under the wrong enum is caught.
    const std::pair<int, juce::uint32> scheme[] = {
        {0x1001400, 0xFFE5EDF6},
        {0x1001500, 0x00000000},
        {0x1001700, 0x00000000},
        {0x1000100, 0xFF182333},
        {0x1000102, 0xFFE5EDF6},
        {0x1000101, 0xFF22483F},
        {0x1000B00, 0xFF141E2D},
        {0x1000C00, 0xFF263449},
        {0x1000A00, 0xFFE5EDF6},
        {0x1000700, 0xFF101725},
        {0x1000600, 0xFFE5EDF6},
        {0x1000200, 0xFF0B111E},
        {0x1000205, 0xFF263449},
        {0x1000201, 0xFFE5EDF6},
        {0x1002800, 0x00000000},
        // Tooltips lighter than the panels, linear sliders with the main accent's thumb, tabs outlined like panels.
        {0x1001B00, 0xFF1E2A3D},
        {0x1001C00, 0xFFE5EDF6},
        {0x1001300, 0xFF8AF5DC},
        {0x1005800, 0x00000000},
        {0x1005801, 0xFF263449},
    };
    CosmicLook look;
    for (const auto& [id, argb] : scheme)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;

    // These four colours are translucent versions of two base colours, so the expected value is
    // built with withAlpha in the same way instead of being written as a raw ARGB.
    EXPECT_EQ (look.findColour (0x1000206), juce::Colour (0xFF8AF5DC).withAlpha (0.65f));
    EXPECT_EQ (look.findColour (0x1000400), juce::Colour (0xFF8D9DB1).withAlpha (0.3f));
    EXPECT_EQ (look.findColour (0x1001C10), juce::Colour (0xFF8D9DB1).withAlpha (0.6f));
    EXPECT_EQ (look.findColour (0x1001200), juce::Colour (0xFF8D9DB1).withAlpha (0.4f));
}

// The pixel of `image` inside `area` that differs most from `behind`, as a contrast ratio.
double strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour behind)
{
    // Starts at 1.0, the ratio of a colour against itself. An area that matches `behind`
    // everywhere, or an empty area, therefore yields 1.0.
    double most = 1.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, test::contrast (image.getPixelAt (x, y), behind));
    return most;
}

// The window's look and the framework default are held to the same thresholds. Both must give
// alert boxes the same background, so the default carries the palette while an editor lives; after
// the editor is destroyed the default must no longer be a CosmicLook.
TEST (CosmicLook, EveryPopupShowsThePointersRowAndItsTextClearly)
{
    KaveluneProcessor processor;
    // Held in a unique_ptr so that it can be destroyed before the final check on the default look.
    auto editor = std::make_unique<Editor> (processor);
    // The window's own menus (boxes, learn menus, the tuning menu) and whatever else opens while it lives:
    // alert boxes, the framework's file dialog, the standalone app's menus.
    const std::pair<const char*, juce::LookAndFeel*> looks[] = {
        {"the window's", &editor->getLookAndFeel()},
        {"every other window's", &juce::LookAndFeel::getDefaultLookAndFeel()},
    };
    for (const auto& [which, look] : looks)
    {
        SCOPED_TRACE (which);
        const int w = 200, h = 24;
        // Two rows of h pixels, cleared first: the top item is drawn highlighted, as under the
        // pointer, and the bottom one plain.
        juce::Image image (juce::Image::RGB, w, 2 * h, true);
        {
            juce::Graphics g (image);
            look->drawPopupMenuBackground (g, w, 2 * h);
            look->drawPopupMenuItem (g, {0, 0, w, h}, false, true, true, false, false, "Galaxy Orbit", {}, nullptr,
                                     nullptr);
            look->drawPopupMenuItem (g, {0, h, w, h}, false, true, false, false, false, "Galaxy Growth", {}, nullptr,
                                     nullptr);
        }
        // Two pixels in from the bottom-right corner, taken as plain menu background clear of any
        // text.
        const auto menu = image.getPixelAt (w - 2, 2 * h - 2);
        // The right end of the highlighted row at its vertical middle, expected to show highlight
        // fill and not text.
        const auto pointerRow = image.getPixelAt (w - 3, h / 2);
        // The highlight must stand 3:1 from the menu. Then the strongest ink in each row must
        // reach 4.5:1 against that row's own background.
        EXPECT_GE (test::contrast (pointerRow, menu), 3.0);
        EXPECT_GE (strongestInk (image, {0, 0, w, h}, pointerRow), 4.5);
        EXPECT_GE (strongestInk (image, {0, h, w, h}, menu), 4.5);

        // Alert boxes and the file dialog (which need a display to be drawn): the palette's faces, text and the
        // chosen file's row as clear.
        const auto window = look->findColour (juce::ResizableWindow::backgroundColourId);
        // The chosen file's row colour serves twice: it must stand 3:1 from the window, and its
        // text must reach 4.5:1 on it.
        const auto fileRow = look->findColour (juce::DirectoryContentsDisplayComponent::highlightColourId);
        // Each entry gives a text or highlight colour, what it sits on, and the least contrast
        // ratio the pair must reach.
        const struct
        {
            juce::Colour front, back;
            double least;
        } pairs[] = {
            {look->findColour (juce::AlertWindow::textColourId),
             look->findColour (juce::AlertWindow::backgroundColourId), 4.5},
            {look->findColour (juce::DirectoryContentsDisplayComponent::textColourId), window, 4.5},
            {fileRow, window, 3.0},
            {look->findColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId), fileRow, 4.5},
            {look->findColour (juce::TextButton::textColourOffId), look->findColour (juce::TextButton::buttonColourId),
             4.5},
        };
        for (const auto& p : pairs)
            EXPECT_GE (test::contrast (p.front, p.back), p.least) << p.front.toString() << " on " << p.back.toString();
        EXPECT_EQ (look->findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xFF101725));
    }
    editor.reset();
    // Once the only editor is gone, the default look must no longer be a CosmicLook.
    EXPECT_EQ (dynamic_cast<CosmicLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the framework's own look is back once no window lives";
}

// With 25 items only 3 columns pass: 2 columns would need 13 rows, more than 9, and 4 columns fail
// 25 > 27. Nine rows must then fit in 860 / 3 = 286 pixels, so the standard item height can be at
// most 31.
TEST (CosmicLook, LongChoiceListsOpenInColumnsInTheWindowsTypeSize)
{
    CosmicLook look;
    juce::ComboBox box;
    juce::Label label;
    label.setSize (100, 27);
    for (const int items : {3, 9, 10, 24, 25})
    {
        SCOPED_TRACE (items);
        // The same box is refilled for each count, and clear() stops earlier items from adding to
        // the next count.
        box.clear();
        for (int i = 1; i <= items; ++i)
            box.addItem ("Pattern " + juce::String (i), i);
        const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
        const int columns = options.getMinimumNumColumns();
        // Equal minimum and maximum pin the popup to one exact column count.
        EXPECT_EQ (options.getMaximumNumColumns(), columns);
        // Rounded-up division: for example, 10 items over 2 columns gives 5 rows.
        const int rows = (items + columns - 1) / columns;
        EXPECT_LE (rows, 9);
        EXPECT_GT (items, (columns - 1) * 9) << "no more columns than needed";
        EXPECT_LE (rows * options.getStandardItemHeight(), 860 / 3) << "a third of the window at most";
    }
    EXPECT_LE (look.getPopupMenuFont().getHeight(), 14.0f);
}

TEST (CosmicLook, ButtonFontFollowsHeight)
{
    // The cases fit min(12, height − 8): 12 points from a height of 20 upward, then 11 at 19 and 9
    // at 17.
    const std::pair<int, float> cases[] = {{28, 12.0f}, {27, 12.0f}, {20, 12.0f}, {19, 11.0f}, {17, 9.0f}};
    CosmicLook look;
    juce::TextButton button;
    for (const auto& [height, points] : cases)
    {
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), points) << height;
        EXPECT_TRUE (font.isBold());
    }
}

// One button state and the two colours the look must ask the renderer to fill: the face first,
// then the outline.
struct FaceCase
{
    bool primary, enabled, highlighted, down;
    juce::Colour fill, outline; // no fill: transparent black
};

TEST (CosmicLook, ButtonFaceByStateAndPrimary)
{
    const juce::Colour cyan (0xFF8AF5DC), edge (0xFF263449), muted (0xFF8D9DB1);
    // Ordinary buttons use the edge colour at rest and the muted grey under the pointer. Buttons
    // marked "primary" use cyan. Pressing raises only the face's alpha and leaves the outline as
    // it is under the pointer.
    const FaceCase cases[] = {
        {false, true, false, false, edge.withAlpha (0.15f), edge.withAlpha (0.55f)},
        {false, true, true, false, muted.withAlpha (0.32f), muted.withAlpha (0.7f)},
        {false, true, true, true, muted.withAlpha (0.5f), muted.withAlpha (0.7f)},
        {true, true, false, false, cyan.withAlpha (0.12f), cyan.withAlpha (0.6f)},
        {true, true, true, false, cyan.withAlpha (0.3f), cyan.withAlpha (0.8f)},
        {true, true, true, true, cyan.withAlpha (0.4f), cyan.withAlpha (0.8f)},
        // Disabled: a faint ordinary frame, also for the main action, and no answer to the pointer.
        {false, false, true, false, {}, edge.withAlpha (0.45f)},
        {true, false, false, false, {}, edge.withAlpha (0.45f)},
    };
    CosmicLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "primary " << c.primary << " enabled " << c.enabled << " over "
                                         << c.highlighted << " down " << c.down);
        // A fresh button for each case, so that the "primary" property and the enabled state of
        // one case do not carry into the next.
        juce::TextButton button ("CAPTURE");
        button.setBounds (0, 0, 82, 27);
        button.setEnabled (c.enabled);
        if (c.primary)
            button.getProperties().set ("primary", true);

        juce::Image image (juce::Image::ARGB, 82, 27, true);
        test::RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        // The red base colour passed in must appear in no fill, because every expected colour
        // comes from the palette.
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);

        const bool filled = !c.fill.isTransparent();
        // A transparent expected fill means the face is not drawn, so only the outline is
        // recorded. Otherwise the face comes first and the outline last.
        ASSERT_EQ (renderer.fills.size(), filled ? 2u : 1u);
        if (filled)
        {
            EXPECT_EQ (renderer.fills[0].colour, c.fill);
        }
        EXPECT_EQ (renderer.fills.back().colour, c.outline);
        // Inset by 0.6 on every side; the outline's stroke reaches half a pixel further.
        EXPECT_NEAR (renderer.fills.back().bounds.getX(), 0.1f, 0.01f);
        EXPECT_NEAR (renderer.fills.back().bounds.getRight(), 81.9f, 0.01f);
    }
}

// A knob position, whether the slider carries an "accent" property, and how many scale dots must
// be drawn lit and unlit.
struct DotCase
{
    float position;
    bool hasAccent;
    int lit, unlit;
};

TEST (CosmicLook, KnobScaleDots)
{
    const juce::Colour accent (0xFF86C8FF);
    const juce::Colour unlitColour = juce::Colour (0xFF8D9DB1).withAlpha (0.16f);
    // Lit plus unlit is 25 in every case, and halfway lights 12 of the dots.
    const DotCase cases[] = {
        {0.0f, true, 0, 25},
        {0.5f, true, 12, 13},
        {1.0f, true, 24, 1}, // the last dot lights only above the maximum
        {1.0f, false, 24, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "position " << c.position << " accent " << c.hasAccent);
        CosmicLook look;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        if (c.hasAccent)
            slider.getProperties().set ("accent", (juce::int64)accent.getARGB());
        const auto rotary = slider.getRotaryParameters();

        juce::Image image (juce::Image::ARGB, 94, 118, true);
        test::RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        look.drawRotarySlider (g, 0, 0, 94, 118, c.position, rotary.startAngleRadians, rotary.endAngleRadians, slider);

        // Area (8, 8, 78, 102): radius 39 around (47, 59); the dots sit 42 from the centre.
        const juce::Colour litColour = (c.hasAccent ? accent : juce::Colour()).withAlpha (0.65f);
        int lit = 0, unlit = 0;
        juce::Point<float> lastUnlit;
        // Fills of any other size are skipped. Every remaining fill must be a dot 42 pixels from
        // the centre, in one of the two expected colours.
        for (const auto& f : renderer.fills)
        {
            // Dots are the circles of diameter 1.6.
            if (std::abs (f.bounds.getWidth() - 1.6f) > 0.01f || std::abs (f.bounds.getHeight() - 1.6f) > 0.01f)
                continue;
            EXPECT_NEAR (f.bounds.getCentre().getDistanceFrom ({47.0f, 59.0f}), 42.0f, 0.01f);
            if (f.colour == litColour)
                ++lit;
            else if (f.colour == unlitColour)
            {
                ++unlit;
                lastUnlit = f.bounds.getCentre();
            }
            else
                ADD_FAILURE() << "dot in an unexpected colour " << f.colour.toDisplayString (true);
        }
        EXPECT_EQ (lit, c.lit);
        EXPECT_EQ (unlit, c.unlit);
        // When 24 dots are lit, the one unlit dot must sit at the end angle, measured clockwise
        // from straight up: x grows with the sine and y falls with the cosine.
        if (c.lit == 24)
        {
            const float end = rotary.endAngleRadians;
            EXPECT_NEAR (lastUnlit.x, 47.0f + std::sin (end) * 42.0f, 0.01f);
            EXPECT_NEAR (lastUnlit.y, 59.0f - std::cos (end) * 42.0f, 0.01f);
        }
    }
}
} // namespace

namespace
{
// The window under a pointer: what it is over and what it presses lightens by 1.5:1 or more.
struct Pointer : testing::Test
{
    // Members are built in this order, so the processor outlives the editor and the editor
    // outlives the window that hosts it.
    KaveluneProcessor processor;
    Editor editor{processor};
    test::HeadlessWindow window{editor};

    // As the window shows it, over whatever lies behind.
    juce::Image picture (juce::Component& c)
    {
        // A snapshot of the editor over the component's area, so that whatever is drawn beneath
        // the component is included.
        return editor.createComponentSnapshot (editor.getLocalArea (&c, c.getLocalBounds()));
    }
    juce::Point<int> centreOf (juce::Component& c) { return editor.getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // The picture of `c` away from the pointer, under it, and pressed.
    std::array<juce::Image, 3> states (juce::Component& c)
    {
        // The pointer starts at (1, 1), taken to be over none of the measured components, so the
        // "away" picture shows no pointer state.
        window.move ({1, 1});
        auto away = picture (c);
        window.move (centreOf (c));
        auto over = picture (c);
        window.press (centreOf (c));
        auto down = picture (c);
        // Released and moved back to the corner, so the next call starts from the same pointer
        // state.
        window.release (centreOf (c));
        window.move ({1, 1});
        return {away, over, down};
    }
};

TEST_F (Pointer, ButtonsKnobsAndRowsAnswerThePointer)
{
    auto& browser = *test::childNamed<PresetBrowser> (editor, "presetBrowser");
    // The row is scrolled into view first, so that a row component exists at its centre for
    // getComponentAt to return.
    browser.list.scrollToEnsureRowIsOnscreen (40);
    auto& row = *browser.list.getComponentAt (browser.list.getRowPosition (40, true).getCentre());

    // Measured inside a face and a row's background, clear of captions; on a knob where it changes most (its
    // track).
    const std::optional<juce::Point<int>> face = juce::Point<int> (6, 6);
    const struct
    {
        const char* what;
        juce::Component* target;
        std::optional<juce::Point<int>> spot;
    } cases[] = {
        {"HOME", test::buttonCalled (editor, "HOME"), face},
        {"CAPTURE", test::buttonCalled (editor, "CAPTURE"), face},
        {"AUDITION", test::buttonCalled (editor, "AUDITION"), juce::Point<int> (80, 6)},
        {"ALIEN knob", test::childNamed<juce::Component> (editor, "alien"), {}},
        {"a library row", &row, face},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [away, over, down] = states (*c.target);
        // With a spot, only that pixel is compared. Without one, the largest contrast of any pixel
        // is taken. C++17 lambdas cannot capture structured bindings, hence the copy of away.
        const auto change = [&, away = away] (const juce::Image& now)
        {
            if (c.spot.has_value())
                return test::contrast (away.getPixelAt (c.spot->x, c.spot->y), now.getPixelAt (c.spot->x, c.spot->y));
            double most = 1.0;
            for (int y = 0; y < away.getHeight(); ++y)
                for (int x = 0; x < away.getWidth(); ++x)
                    most = std::max (most, test::contrast (away.getPixelAt (x, y), now.getPixelAt (x, y)));
            return most;
        };
        // The over and pressed pictures are each compared with the away picture, not with each
        // other.
        EXPECT_GE (change (over), 1.5);
        EXPECT_GE (change (down), 1.5);
    }
}
} // namespace

namespace
{
// Renders and notes the colour every glyph of text is drawn in.
struct TextColours : test::RecordingRenderer
{
    using test::RecordingRenderer::RecordingRenderer;

    // Pushes the base renderer's `current` colour once per glyph before forwarding the draw, so
    // the list has one entry per glyph.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        glyphs.push_back (current);
        test::RecordingRenderer::drawGlyph (glyph, t);
    }

    std::vector<juce::Colour> glyphs;
};

TEST_F (Pointer, TextOnLibraryRowsStandsOutByFourAndAHalf)
{
    auto& browser = *test::childNamed<PresetBrowser> (editor, "presetBrowser");
    auto& list = browser.list;
    // Rows are painted at the viewport's visible width, so the layout matches what the list shows.
    const int width = list.getViewport()->getMaximumVisibleWidth();

    // The worst text over a row as the window draws it, on the list's see-through background over the panel.
    const auto worstContrast = [&] (int row, bool selected)
    {
        // The image is filled opaque before painting, so `behind`, read afterwards, is the row
        // background blended over that fill.
        juce::Image image (juce::Image::ARGB, width, 49, true);
        juce::Graphics (image).fillAll (juce::Colour (0xFF101725));
        TextColours renderer (image);
        {
            juce::Graphics g (renderer);
            browser.paintListBoxItem (row, g, width, 49, selected);
        }
        EXPECT_GT (renderer.glyphs.size(), 10u);
        // Beside the name and the category, clear of the dot and the selection bar.
        const auto behind = image.getPixelAt (21, 36);
        // 21:1 is the highest possible contrast ratio, so any glyph lowers it. With no glyphs the
        // result stays 21, which the glyph-count check above reports.
        double worst = 21.0;
        for (const auto& glyph : renderer.glyphs)
            worst = std::min (worst, test::contrast (behind.overlaidWith (glyph), behind));
        return worst;
    };

    // One row in each of the accent colours, and an own sound's.
    for (const int sound : {0, 8, 14, 20, 26, 60})
    {
        SCOPED_TRACE (sound);
        list.scrollToEnsureRowIsOnscreen (sound);
        const auto centre = editor.getLocalPoint (&list, list.getRowPosition (sound, true).getCentre());
        // The selected flag given to each paint follows what the pointer step leaves: not selected
        // while away or hovering, selected once pressed.
        window.move ({1, 1});
        EXPECT_GE (worstContrast (sound, false), 4.5) << "normal";
        EXPECT_GE (worstContrast (sound, true), 4.5) << "selected";
        window.move (centre);
        EXPECT_GE (worstContrast (sound, false), 4.5) << "under the pointer";
        window.press (centre);
        EXPECT_GE (worstContrast (sound, true), 4.5) << "pressed";
        window.release (centre);
    }
}
} // namespace

namespace
{
TEST_F (Pointer, TheReadOutsSayWhatTheyShow)
{
    // Values are set directly; one timerCallback makes the editor read them, as its timer would.
    processor.activeVoices = 7;
    processor.outputPeak = 0.1f; // -20 dBFS
    editor.timerCallback();
    // Positions are measured from the right edge, so they follow the editor's width.
    const int W = editor.getWidth();
    const struct
    {
        juce::Point<int> at;
        const char* says;
    } cases[] = {
        {{W - 220, 70}, "Output peak: -20.0 dBFS."},
        {{W - 218, 82}, "7 of 12 voices sounding."},
        // The first and the last of the six gene bars under the macro panel.
        {{W - 230, 594}, "Gene 5, FM index: "},
        {{W - 60, 594}, "Gene 21, reverb decay: "},
        {{W / 2, 40}, ""},
    };
    for (const auto& c : cases)
    {
        const auto tip = editor.tooltipAt (c.at);
        // An empty expected text means no tooltip at that point. Otherwise only the start is
        // compared, because the gene tooltips continue with a value.
        EXPECT_TRUE (juce::String (c.says).isEmpty() ? tip.isEmpty() : tip.startsWith (c.says))
            << c.at.toString() << ": " << tip;
    }
}

TEST_F (Pointer, TheMeterTurnsRedWhileTheOutputReachesFullScaleAndABitLonger)
{
    const int W = editor.getWidth();
    // One pixel in the middle of a 50 × 3 strip of the meter.
    const auto meterColour = [&] { return editor.createComponentSnapshot ({W - 245, 69, 50, 3}).getPixelAt (25, 1); };
    // Counts as red when the red channel is strong and the green weak.
    const auto isRed = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 120; };

    processor.outputPeak = 0.9f; // loud, soft-clipped, but below full scale
    editor.timerCallback();
    EXPECT_FALSE (isRed (meterColour())) << meterColour().toDisplayString (false);

    // A peak of exactly 1.0 counts as full scale.
    processor.outputPeak = 1.0f;
    editor.timerCallback();
    EXPECT_TRUE (isRed (meterColour())) << meterColour().toDisplayString (false);

    // Red lasts clipHoldTicks ticks in all: the tick at full scale plus clipHoldTicks − 1 silent
    // ones. One more tick clears it.
    processor.outputPeak = 0.0f;
    for (int tick = 1; tick < Editor::clipHoldTicks; ++tick)
        editor.timerCallback();
    EXPECT_TRUE (isRed (meterColour())) << "held";
    editor.timerCallback();
    EXPECT_FALSE (isRed (meterColour())) << "and let go";
}
} // namespace
