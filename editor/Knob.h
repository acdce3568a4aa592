#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A macro knob: a rotary slider that turns finely while Shift is held, at the share of the pointer's travel the
// galaxy's star moves with Shift.
class Knob : public juce::Slider
{
public:
    static constexpr float fineShare = 0.15f;

    void mouseDown (const juce::MouseEvent& e) override
    {
        pointer = last = e.position;
        juce::Slider::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // The slider counts the travel from the press: it is shown a pointer that moves by a share of each step
        // while Shift is held, so pressing or letting go of Shift in the middle of a drag never makes it jump.
        pointer += (e.position - last) * (e.mods.isShiftDown() ? fineShare : 1.0f);
        last = e.position;
        juce::Slider::mouseDrag (e.withNewPosition (pointer));
    }

private:
    juce::Point<float> pointer, last;
};
