#pragma once

#include "../plugin/Plugin.h"
#include "Layer.h"
#include "Trail.h"

#include <array>
#include <functional>

// Where the galaxy square lies in a view of the given size; shared by the mouse, the timer and the painting.
struct GalaxyGeometry
{
    float left = 0, top = 0; // top-left corner of the square
    float side = 0;          // its edge
    float cx = 0, cy = 0;    // its centre
    float R = 0;             // outer ring and species rays: where the genome saturates
    float B = 0;             // reach of the background layer

    static GalaxyGeometry of (int width, int height);
    juce::Point<float> pixel (float u, float v) const { return {left + u * side, top + v * side}; }
};

// How far and toward which species the star has moved the sound.
struct Mutation
{
    float amt = 0;  // 0..1, scaled by the "depth" control
    int sector = 0; // nearest species ray, 0..7
};

Mutation mutationOf (const kav::Controls& c);

// The status line under the galaxy.
juce::String statusLine (const kav::Controls& c);

// The mutation galaxy: the player drags the star that sets "x" and "y".
class Galaxy : public juce::Component, public juce::Timer
{
public:
    explicit Galaxy (KaveluneProcessor&);
    ~Galaxy() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Follows the processor: repaints only what differs from the frame on screen.
    void timerCallback() override;

private:
    // Everything the view shows that can change without a resize, as of the last tick.
    struct Frame
    {
        int seed = -1;
        juce::Point<float> star;
        juce::Colour accent;
        int currentRay = -1; // the highlighted species ray, or none
        juce::String status;
        float swell = 1.0f;
        std::array<float, 128> scope{}; // oldest first

        bool operator== (const Frame&) const;
    };

    Frame frameNow() const;
    juce::Rectangle<int> starArea (const Frame&) const;
    juce::Rectangle<int> scopeArea (const Frame&) const;
    juce::Rectangle<int> statusArea() const { return {0, getHeight() - 39, getWidth(), 18}; }
    void move (const juce::MouseEvent&);
    kav::Controls bentControls() const;
    void drawBackground (juce::Graphics&, const GalaxyGeometry&, int seed) const;
    void drawBackdrop (juce::Graphics&, const GalaxyGeometry&, int seed);

    KaveluneProcessor& processor;
    // The background fill, the seeded star field and the rings and ticks; keyed by the seed.
    Layer cache;
    Layer stars;
    Frame shown;
    bool dragging = false;
    bool previewing = false;
    juce::Point<float> anchor;
    std::array<juce::Point<float>, 14> trail{};
    int trailCount = 0;
    std::vector<TrailDot> way;
    juce::Rectangle<int> wayArea() const;

public:
    // Kept equal to the editor's AUDITION toggle.
    bool auditionEnabled = true;
    // Called at the end of every release.
    std::function<void()> onRelease;
    // The way back through the current neighbourhood; a press on a dot returns to its step instead of moving the
    // star.
    void showTrail (std::vector<TrailDot> dots);
    const std::vector<TrailDot>& trailDots() const { return way; }
    std::function<void (std::size_t step)> onTrailPick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Galaxy)
};
