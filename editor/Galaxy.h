#pragma once

#include "../plugin/Plugin.h"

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
class Galaxy : public juce::Component, private juce::Timer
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

private:
    void timerCallback() override;
    void move (const juce::MouseEvent&);
    kav::Controls bentControls() const;
    void drawBackground (juce::Graphics&, const GalaxyGeometry&, int seed) const;

    KaveluneProcessor& processor;
    juce::Image cache;
    int cacheSeed = -1;
    bool dragging = false;
    bool previewing = false;
    juce::Point<float> anchor;
    std::array<juce::Point<float>, 14> trail{};
    int trailCount = 0;

public:
    // Kept equal to the editor's AUDITION toggle.
    bool auditionEnabled = true;
    // Called at the end of every release.
    std::function<void()> onRelease;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Galaxy)
};
