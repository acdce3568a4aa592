/*
 * Draws the mutation galaxy: a square whose pointer position sets the processor's x and y
 * controls. Around it are eight species rays, a star with a fading trail, the way back through
 * earlier sounds (which can be picked), a status line and an output scope. GalaxyGeometry::of maps
 * the 0..1 control square into pixels for every method. mutationOf turns position and depth into a
 * sector and an amount, which pick the status text, the accent and the lit ray. A 24 Hz timer
 * builds a Frame from the processor and compares it with the frame on screen. It repaints only the
 * changed areas, or the whole view when the seed, accent or ray changes. The backdrop is drawn
 * through `cache` keyed by the seed.
 */
#include "Galaxy.h"

#include "../genome/Genome.h"
#include "../plugin/Wheels.h"
#include "CosmicLook.h"
#include "WheelState.h"

#include <algorithm>
#include <cmath>

using namespace cosmic;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }

void fillCircle (juce::Graphics& g, juce::Point<float> c, float radius)
{
    g.fillEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
}

// Looks up a host parameter by its id; used to bracket drags on "x" and "y" with change gestures.
juce::AudioProcessorParameter* param (KaveluneProcessor& p, const char* id) { return p.parameters.getParameter (id); }
} // namespace

GalaxyGeometry GalaxyGeometry::of (int width, int height)
{
    // The top 46 pixels keep the editor's button row free; the bottom 59 hold the status line and the scope.
    const int aw = std::max (width - 80, 0);
    // Each step is clamped at zero, so a tiny window gives a zero side instead of a negative one.
    const int ah = std::max (std::max (std::max (height - 46, 0) - 59, 0) - 16, 0);

    GalaxyGeometry geo;
    geo.side = (float)std::min (aw, ah);
    geo.cx = 40.0f + (float)aw / 2.0f;
    // cy starts at 54 = 46 + 8, so the 16 pixels taken from the height are 8-pixel margins above
    // and below the square. For example, a 600x500 window gives aw = 520, ah = 379, side = 379,
    // centre (300, 243.5), left 110.5 and top 54.
    geo.cy = 54.0f + (float)ah / 2.0f;
    geo.left = geo.cx - geo.side / 2.0f;
    geo.top = geo.cy - geo.side / 2.0f;
    // R is 0.39 of the side, the same 0.39 by which mutationOf scales distance from the centre and
    // at which the rays end. B, the outer radius of the spiral, is 0.48 of the side.
    geo.R = 0.39f * geo.side;
    geo.B = 0.48f * geo.side;
    return geo;
}

Mutation mutationOf (const kav::Controls& c)
{
    const float dx = c.x - 0.5f;
    const float dy = c.y - 0.5f;
    // The distance from the centre in units of the ring. Anything at or beyond the ring counts as
    // 1.
    const float r = clamp01 (std::hypot (dx, dy) / 0.39f);

    // Adding a quarter turn puts angle 0 straight up (dy < 0), and the wrap keeps the angle in
    // 0..2π.
    float angle = std::atan2 (dy, dx) + pi / 2.0f;
    if (angle < 0.0f)
        angle += 2.0f * pi;

    Mutation m;
    m.amt = std::pow (r, 0.72f) * c.depth;
    // The angle is counted in eighths of a turn and rounded to the nearest one; % 8 folds the
    // rounding at the top back to 0. For example, x = 0.7, y = 0.5 and depth 1 give r = 0.513,
    // sector 2 (right) and amt ≈ 0.62.
    m.sector = (int)std::floor (angle * 4.0f / pi + 0.5f) % 8;
    return m;
}

juce::String statusLine (const kav::Controls& c)
{
    if (c.engine == kav::legacyEngine)
        return "LEGACY v0.1 SOUND";
    const auto m = mutationOf (c);
    if (m.amt < 0.03f)
        return "CORE SEED";
    // For example, "…   /   62% MUTATION", with the species named by sector.
    return juce::String (kav::species (m.sector)) + "   /   " + juce::String (juce::roundToInt (m.amt * 100.0f)) +
           "% MUTATION";
}

Galaxy::Galaxy (KaveluneProcessor& p) : processor (p)
{
    setName ("galaxy");
    setTitle ("Mutation galaxy");
    setDescription ("Drag outward for stronger mutation. Move around for different sound species. Shift drag for "
                    "fine control. Capture keeps a discovery as a new seed.");
    // The backdrop covers every pixel, so nothing behind the view needs painting.
    setOpaque (true);
    // The frame on screen starts as the real state, so the first tick compares against it rather
    // than an empty frame.
    shown = frameNow();
    startTimerHz (24);
}

Galaxy::~Galaxy()
{
    // A window closed during a press must leave neither the preview sounding nor a host gesture open.
    if (previewing)
        processor.auditionHeld.store (false);
    if (dragging)
    {
        param (processor, "x")->endChangeGesture();
        param (processor, "y")->endChangeGesture();
    }
}

kav::Controls Galaxy::bentControls() const
{
    // Frames are built from these, so the star, accent and status follow what applyWheels makes of
    // the wheels. The mouse handlers read the unbent controls.
    return kav::applyWheels (processor.controls(), shownPitchWheel (processor), shownModWheel (processor));
}

void Galaxy::mouseDown (const juce::MouseEvent& e)
{
    const auto geo = GalaxyGeometry::of (getWidth(), getHeight());
    if (!e.mods.isShiftDown() && onTrailPick != nullptr)
        if (const auto* dot =
                trailDotAt (way, e.position, [&geo] (juce::Point<float> s) { return geo.pixel (s.x, s.y); }))
        {
            onTrailPick (dot->step);
            // After a pick, `dragging` stays false, so drags do nothing; mouseUp still calls
            // onRelease.
            return;
        }

    // The anchor is the star's unbent position, the origin for shift-drag fine moves.
    dragging = true;
    const auto c = processor.controls();
    anchor = {c.x, c.y};
    // Gestures open before any value is set, so the host sees each drag as one edit.
    param (processor, "x")->beginChangeGesture();
    param (processor, "y")->beginChangeGesture();

    // No preview while any voice sounds, nor on a legacy sound.
    if (auditionEnabled && processor.activeVoices.load() == 0 && c.engine != kav::legacyEngine)
    {
        processor.auditionHeld.store (true);
        previewing = true;
    }

    // With shift held, the star stays put on the press and then moves relative to the anchor.
    if (!e.mods.isShiftDown())
        move (e);
}

void Galaxy::move (const juce::MouseEvent& e)
{
    const auto geo = GalaxyGeometry::of (getWidth(), getHeight());
    if (geo.side <= 0.0f)
        return;
    // The pointer's position in the square, clamped, so pointing beyond the square pins the value
    // at 0 or 1. For example, pointer (300, 243.5) in the 600x500 layout gives u = v = 0.5.
    const float u = clamp01 ((e.position.x - geo.left) / geo.side);
    const float v = clamp01 ((e.position.y - geo.top) / geo.side);
    processor.setPhysical ("x", u, false);
    processor.setPhysical ("y", v, false);
}

void Galaxy::mouseDrag (const juce::MouseEvent& e)
{
    // A press on the trail moves nothing.
    if (!dragging)
        return;
    if (!e.mods.isShiftDown())
    {
        move (e);
        return;
    }
    // Fine control: 0.15 of the pointer's travel, counted from where the star stood at the press.
    const auto geo = GalaxyGeometry::of (getWidth(), getHeight());
    if (geo.side <= 0.0f)
        return;
    // The offset is measured from the press, not from the previous event, so rounding never
    // accumulates. For example, 100 pixels of travel on a 379-pixel side moves the value by 0.04.
    const float dx = (float)(e.x - e.getMouseDownX());
    const float dy = (float)(e.y - e.getMouseDownY());
    processor.setPhysical ("x", clamp01 (anchor.x + dx / geo.side * 0.15f), false);
    processor.setPhysical ("y", clamp01 (anchor.y + dy / geo.side * 0.15f), false);
}

// Each release reaches onRelease, a trail pick included.
void Galaxy::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        param (processor, "x")->endChangeGesture();
        param (processor, "y")->endChangeGesture();
        dragging = false;
    }
    if (previewing)
    {
        processor.auditionHeld.store (false);
        previewing = false;
    }
    if (onRelease)
        onRelease();
}

void Galaxy::mouseDoubleClick (const juce::MouseEvent&)
{
    // This puts the star back at the centre, where the amount is 0 and the status reads "CORE
    // SEED" unless the sound is legacy.
    processor.setPhysical ("x", 0.5f, true);
    processor.setPhysical ("y", 0.5f, true);
}

void Galaxy::resized()
{
    // Trail points are pixels in the old geometry, so they are dropped. The shown frame is rebuilt
    // with the new geometry so the next tick compares like with like.
    trailCount = 0;
    shown = frameNow();
}

bool Galaxy::Frame::operator== (const Frame& o) const
{
    return seed == o.seed && star == o.star && accent == o.accent && currentRay == o.currentRay && status == o.status &&
           swell == o.swell && scope == o.scope;
}

Galaxy::Frame Galaxy::frameNow() const
{
    const auto c = bentControls();
    const auto m = mutationOf (c);

    Frame f;
    f.seed = c.seed;
    f.star = GalaxyGeometry::of (getWidth(), getHeight()).pixel (c.x, c.y);
    // The accent stays cyan near the core. currentRay needs a little more amount than the status,
    // so between 0.03 and 0.035 a species is named and coloured but no ray is lit.
    f.accent = m.amt < 0.03f ? cyan : accents[(size_t)m.sector];
    f.currentRay = m.amt > 0.035f ? m.sector : -1;
    f.status = statusLine (c);
    // The glow swells with the output level, by up to a quarter.
    f.swell = 1.0f + std::min (2.0f * processor.outputPeak.load(), 0.25f);
    // The trace runs from the oldest value on the left to the newest on the right.
    const int write = processor.scopeWrite.load();
    for (int k = 0; k < 128; ++k)
        f.scope[(size_t)k] = processor.scope[(size_t)((write + k) & 127)].load();
    return f;
}

juce::Rectangle<int> Galaxy::starArea (const Frame& f) const
{
    const auto geo = GalaxyGeometry::of (getWidth(), getHeight());
    // The tether from the centre, the glow and the trail, with a margin for the strokes and their smoothing.
    auto area = juce::Rectangle<float> (juce::Point<float> (geo.cx, geo.cy), f.star).expanded (6.0f);
    // The glow's largest circle has radius 24 × swell; trail circles reach at most 6.2 pixels,
    // inside the 8-pixel margin.
    area = area.getUnion (juce::Rectangle<float> (f.star, f.star).expanded (24.0f * f.swell + 2.0f));
    for (int i = 0; i < trailCount; ++i)
        area = area.getUnion (juce::Rectangle<float> (trail[(size_t)i], trail[(size_t)i]).expanded (8.0f));
    return area.getSmallestIntegerContainer();
}

juce::Rectangle<int> Galaxy::wayArea() const
{
    const auto geo = GalaxyGeometry::of (getWidth(), getHeight());
    juce::Rectangle<float> area;
    for (const auto& dot : way)
    {
        const auto at = juce::Rectangle<float> (geo.pixel (dot.star.x, dot.star.y), geo.pixel (dot.star.x, dot.star.y))
                            .expanded (7.0f);
        area = area.isEmpty() ? at : area.getUnion (at);
    }
    return area.getSmallestIntegerContainer();
}

void Galaxy::showTrail (std::vector<TrailDot> dots)
{
    const auto same = [] (const TrailDot& a, const TrailDot& b)
    { return a.star == b.star && a.step == b.step && a.age == b.age; };
    if (std::equal (dots.begin(), dots.end(), way.begin(), way.end(), same))
        return;
    const auto before = wayArea();
    way = std::move (dots);
    // The union is the bounding box of the old and new dots, which also covers the lines drawn
    // between them.
    repaint (before.getUnion (wayArea()));
}

juce::Rectangle<int> Galaxy::scopeArea (const Frame& f) const
{
    const auto [low, high] = std::minmax_element (f.scope.begin(), f.scope.end());
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float sw = std::min (0.55f * w, 250.0f);
    const float x0 = (w - sw) / 2.0f;
    // The trace's y is h - 12 - 24 × value, so its box spans from the highest value down to the
    // lowest, plus 3 pixels. This mirrors the drawing at the end of paint, and the two must change
    // together.
    return juce::Rectangle<float> (x0, h - 12.0f - 24.0f * *high, sw, 24.0f * (*high - *low))
        .expanded (3.0f)
        .getSmallestIntegerContainer();
}

void Galaxy::timerCallback()
{
    // This is taken before the trail shifts, so the region being cleared still covers the trail
    // points that are about to be dropped.
    const auto oldStar = starArea (shown);
    auto next = frameNow();

    // A point is added only when the star has moved more than 0.6 pixels, or when the trail is
    // empty; a still star leaves the trail alone.
    const bool trailMoves = trailCount == 0 || next.star.getDistanceFrom (trail[0]) > 0.6f;
    if (trailMoves)
    {
        std::move_backward (trail.begin(), trail.end() - 1, trail.end());
        trail[0] = next.star;
        // The count tops out at 14, and the oldest point falls off the end of the shift.
        trailCount = std::min (trailCount, 13) + 1;
    }

    if (next == shown && !trailMoves)
        return;

    // A new seed rebuilds the background; a new accent or ray recolours most of the view.
    if (next.seed != shown.seed || next.accent != shown.accent || next.currentRay != shown.currentRay)
    {
        shown = next;
        repaint();
        return;
    }

    juce::RectangleList<int> dirty;
    if (trailMoves || next.star != shown.star || next.swell != shown.swell)
        dirty.add (oldStar.getUnion (starArea (next)));
    if (next.status != shown.status)
        dirty.add (statusArea());
    if (next.scope != shown.scope)
        dirty.add (scopeArea (shown).getUnion (scopeArea (next)));

    shown = next;
    for (const auto& r : dirty)
        repaint (r);
}

void Galaxy::drawBackground (juce::Graphics& g, const GalaxyGeometry& geo, int seed) const
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float cx = geo.cx;
    const float cy = geo.cy;
    const float B = geo.B;

    for (std::uint32_t i = 0; i < 400; ++i)
    {
        g.setColour (text.withAlpha (0.06f + 0.34f * kav::hash01 (93, i, 2)));
        // Every 19th background star is drawn at 2 pixels instead of 1.
        const float size = i % 19 == 0 ? 2.0f : 1.0f;
        g.fillEllipse (w * kav::hash01 (87, i, 0), h * kav::hash01 (23, i, 1), size, size);
    }

    g.setGradientFill (
        juce::ColourGradient (violet.withAlpha (0.16f), cx, cy, background.withAlpha (0.0f), cx + 1.1f * B, cy, true));
    fillCircle (g, {cx, cy}, 1.2f * B);

    // Every seed shares the four arms; the seed only scatters the particles inside them.
    for (int a = 0; a < 4; ++a)
    {
        for (int j = 0; j < 550; ++j)
        {
            const auto i = (std::uint32_t) (550 * a + j);
            // The exponent below 1 pushes t toward 1, thinning the particles near the centre. t is
            // both the distance along the arm and the amount of winding.
            const float t = std::pow (kav::hash01 (104, i, 0), 0.65f);
            // Only this term reads the seed, so a new seed scatters particles across and along the
            // arms without moving the arms themselves.
            const float spread = (0.08f + 0.15f * t) * (kav::hash01 ((std::uint32_t)seed, i, 1) - 0.5f);
            const float angle = (float)a * pi / 2.0f + 5.5f * t + 2.0f * spread;
            const float rho = B * (t + spread);
            const juce::Point<float> at{cx + std::cos (angle) * rho, cy + std::sin (angle) * rho};
            // Near the centre (small t) a colour leans up to 70% toward amber; at the rim it keeps
            // the arm's violet or cyan.
            const auto colour = (a % 2 == 0 ? violet : cyan).interpolatedWith (amber, 0.7f * (1.0f - t));
            const float z = 0.7f + 2.0f * kav::hash01 (32, i, 2);

            g.setColour (colour.withAlpha (0.025f));
            fillCircle (g, at, 3.0f * z);
            g.setColour (colour.withAlpha (0.13f + 0.28f * (1.0f - t)));
            fillCircle (g, at, z / 2.0f);
        }
    }

    g.setColour (amber.withAlpha (0.022f));
    // Eight stacked faint circles from 48 down to 6 pixels build up a bright core, since the alpha
    // adds up toward the centre.
    for (float radius = 48.0f; radius > 0.0f; radius -= 6.0f)
        fillCircle (g, {cx, cy}, radius);
}

void Galaxy::drawBackdrop (juce::Graphics& g, const GalaxyGeometry& geo, int seed)
{
    const int w = getWidth();
    const int h = getHeight();
    const float R = geo.R;

    g.fillAll (background);
    // The star field keeps its own transparent layer, laid over the background as a whole.
    stars.draw (g, {0, 0, w, h}, seed, false, [&] (juce::Graphics& layer) { drawBackground (layer, geo, seed); });
    stars.clear();

    g.setColour (muted.withAlpha (0.1f));
    // The rings sit at one, two and three thirds of R.
    for (const float radius : {R / 3.0f, 2.0f * R / 3.0f, R})
        g.drawEllipse (geo.cx - radius, geo.cy - radius, 2.0f * radius, 2.0f * radius, 1.0f);

    for (int k = 0; k < 64; ++k)
    {
        const float phi = (float)k * pi / 32.0f;
        // Every 8th of the 64 ticks falls on a multiple of 45°, in line with the eight rays.
        const bool major = k % 8 == 0;
        const float length = major ? 5.0f : 2.0f;
        const float s = std::sin (phi);
        const float co = std::cos (phi);
        g.setColour (muted.withAlpha (major ? 0.55f : 0.18f));
        g.drawLine (geo.cx + s * (R + 10.0f), geo.cy - co * (R + 10.0f), geo.cx + s * (R + 10.0f + length),
                    geo.cy - co * (R + 10.0f + length), 1.0f);
    }
}

void Galaxy::paint (juce::Graphics& g)
{
    const auto& f = shown;
    const int w = getWidth();
    const int h = getHeight();
    const auto geo = GalaxyGeometry::of (w, h);
    const juce::Point<float> centre{geo.cx, geo.cy};

    // Everything after the backdrop is drawn on each paint, within whatever area the timer marked
    // dirty.
    cache.draw (g, getLocalBounds(), f.seed, true, [&] (juce::Graphics& layer) { drawBackdrop (layer, geo, f.seed); });

    const auto accent = f.accent;

    for (int s = 0; s < 8; ++s)
    {
        const float phi = (float)s * pi / 4.0f - pi / 2.0f;
        const auto e = geo.pixel (0.5f + 0.39f * std::cos (phi), 0.5f + 0.39f * std::sin (phi));
        const auto d = e - centre;
        const bool current = s == f.currentRay;
        const auto colour = accents[(size_t)s];

        juce::Path ray;
        ray.startNewSubPath (centre);
        // The first control point is pushed sideways by 8% of the ray's length, giving each ray a
        // slight curve.
        ray.cubicTo (centre + d * 0.33f + juce::Point<float> (d.y, -d.x) * 0.08f, centre + d * 0.66f, e);
        const float k = current ? 5.0f : 3.6f;
        // The name box sits 22 pixels beyond the ray's end, along the ray. The max guards the
        // division when the side is zero.
        const auto q = e + d / std::max (d.getDistanceFromOrigin(), 1.0f) * 22.0f;
        const juce::Rectangle<int> nameBox ((int)q.x - 43, (int)q.y - 7, 86, 16);
        // Rays far from a partial repaint cost nothing.
        if (!g.clipRegionIntersects (ray.getBounds()
                                         .getUnion (juce::Rectangle<float> (e, e).expanded (4.0f * k + 1.0f))
                                         .getUnion (nameBox.toFloat())
                                         .getSmallestIntegerContainer()
                                         .expanded (2)))
            continue;

        g.setColour (colour.withAlpha (current ? 0.48f : 0.09f));
        g.strokePath (ray, juce::PathStrokeType (current ? 1.4f : 0.7f));

        g.setColour (colour.withAlpha (current ? 0.035f : 0.025f));
        for (const float n : {4.0f, 3.0f, 2.0f, 1.0f})
            fillCircle (g, e, n * k);

        g.setColour (colour);
        fillCircle (g, e, 2.8f);

        if (current)
        {
            g.setColour (colour.withAlpha (0.45f));
            g.drawEllipse (e.x - 9.0f, e.y - 9.0f, 18.0f, 18.0f, 1.0f);
        }

        g.setFont (juce::Font (w >= 500 ? 10.5f : 9.0f, current ? juce::Font::bold : juce::Font::plain));
        g.setColour (current ? colour : muted.brighter (0.2f));
        g.drawText (kav::species (s), nameBox, juce::Justification::centred, true);
    }

    if (!way.empty())
    {
        // The way back: a faint path through the dots, older ones fainter.
        juce::Path path;
        for (const auto& dot : way)
        {
            const auto at = geo.pixel (dot.star.x, dot.star.y);
            if (path.isEmpty())
                path.startNewSubPath (at);
            else
                path.lineTo (at);
        }
        g.setColour (text.withAlpha (0.12f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
        for (const auto& dot : way)
        {
            const auto at = geo.pixel (dot.star.x, dot.star.y);
            // For example, age 0 draws at 0.85 and age 1 at 0.2.
            const float alpha = 0.85f - 0.65f * dot.age;
            // A background-coloured disc under each ring hides the path line inside it.
            g.setColour (background.withAlpha (alpha));
            fillCircle (g, at, 4.5f);
            g.setColour (text.withAlpha (alpha));
            g.drawEllipse (at.x - 3.5f, at.y - 3.5f, 7.0f, 7.0f, 1.2f);
        }
    }

    // The trail is drawn oldest first, so newer points sit on top. The newest has radius 6.2; the
    // oldest of 14 has radius 2.3 and almost no alpha.
    for (int i = trailCount - 1; i >= 0; --i)
    {
        g.setColour (accent.withAlpha (0.025f * (1.0f - (float)i / 14.0f)));
        fillCircle (g, trail[(size_t)i], 2.0f + 0.3f * (float)(14 - i));
    }

    const auto p = f.star;
    juce::Path tether;
    tether.startNewSubPath (centre);
    tether.lineTo (p);
    g.setColour (accent.withAlpha (0.13f));
    g.strokePath (tether, juce::PathStrokeType (7.0f));
    g.setColour (accent.withAlpha (0.8f));
    g.strokePath (tether, juce::PathStrokeType (1.4f));

    g.setColour (accent.withAlpha (0.045f));
    for (const float n : {24.0f, 20.0f, 16.0f, 12.0f})
        fillCircle (g, p, n * f.swell);
    g.setColour (accent);
    g.drawEllipse (p.x - 12.0f, p.y - 12.0f, 24.0f, 24.0f, 1.0f);
    g.setColour (text);
    fillCircle (g, p, 3.5f);
    g.setColour (amber);
    fillCircle (g, centre, 2.0f);

    if (g.clipRegionIntersects (statusArea()))
    {
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.setColour (accent);
        g.drawText (f.status, statusArea(), juce::Justification::centred, true);
    }

    const float sw = std::min (0.55f * (float)w, 250.0f);
    const float x0 = ((float)w - sw) / 2.0f;
    juce::Path scope;
    for (int k = 0; k < 128; ++k)
    {
        // Sample 0 sits at x0 and sample 127 at x0 + sw, across a width of at most 250 pixels
        // centred under the galaxy.
        const juce::Point<float> at{x0 + (float)k * sw / 127.0f, (float)h - 12.0f - 24.0f * f.scope[(size_t)k]};
        if (k == 0)
            scope.startNewSubPath (at);
        else
            scope.lineTo (at);
    }
    g.setColour (accent.withAlpha (0.45f));
    g.strokePath (scope, juce::PathStrokeType (1.0f));
}
