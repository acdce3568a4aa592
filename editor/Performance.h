#pragma once

#include "../plugin/Plugin.h"
#include "CosmicLook.h"
#include "Learnable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace kavui
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

// Turns a 0..1 slider into a horizontal percentage slider with an editable text box.
void percent (juce::Slider& slider);

// On-screen pitch and mod wheels, their destinations, depths and bend range.
class Wheels : public juce::Component, public juce::Timer
{
public:
    explicit Wheels (KaveluneProcessor& p);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The line under the view: the legacy engine keeps its own bend range.
    juce::String hintText() const;
    static juce::String hintFor (bool legacy);
    juce::Rectangle<int> hintArea() const;
    // The controls of parameters, each with its MIDI learn menu.
    std::vector<LearnableControl*> learnables();

    KaveluneProcessor& processor;
    juce::Slider pitchSlider;
    juce::Slider modSlider;
    Learnable<juce::Slider> pitchDepthSlider;
    Learnable<juce::Slider> modDepthSlider;
    Learnable<juce::ComboBox> pitchRouteBox;
    Learnable<juce::ComboBox> modRouteBox;
    Learnable<juce::ComboBox> bendRangeBox;
    juce::TextButton resetButton;
    // The captions; the last one names the bend-range box.
    std::array<juce::Label, 7> labels;
    // Declared last so they let go of the controls before the controls go.
    std::unique_ptr<SliderAttachment> pitchDepthAttachment;
    std::unique_ptr<SliderAttachment> modDepthAttachment;
    std::unique_ptr<ComboBoxAttachment> pitchRouteAttachment;
    std::unique_ptr<ComboBoxAttachment> modRouteAttachment;
    std::unique_ptr<ComboBoxAttachment> bendRangeAttachment;

private:
    bool shownLegacy = false; // as of the last tick
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Wheels)
};

// The held-note pattern player: pattern, chords, tempo, sync, gate, acid and the running step.
class Rhythm : public juce::Component, public juce::Timer
{
public:
    explicit Rhythm (KaveluneProcessor& p);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The line under the steps: the legacy engine has no sequencer.
    juce::String helpText() const;
    static juce::String helpFor (bool legacy);
    // The controls of parameters, each with its MIDI learn menu.
    std::vector<LearnableControl*> learnables();

    KaveluneProcessor& processor;
    Learnable<juce::ComboBox> patternBox;
    Learnable<juce::ComboBox> chordBox;
    Learnable<juce::Slider> tempoSlider;
    Learnable<juce::Slider> gateSlider;
    Learnable<juce::Slider> acidSlider;
    Learnable<juce::ToggleButton> syncButton{"HOST SYNC"};
    std::array<juce::Label, 5> labels; // the last one is the status line
    juce::Label tempoLabel;
    std::unique_ptr<ComboBoxAttachment> patternAttachment;
    std::unique_ptr<ComboBoxAttachment> chordAttachment;
    std::unique_ptr<SliderAttachment> tempoAttachment;
    std::unique_ptr<SliderAttachment> gateAttachment;
    std::unique_ptr<SliderAttachment> acidAttachment;
    std::unique_ptr<ButtonAttachment> syncAttachment;

private:
    juce::Rectangle<float> cellBounds (int step) const;
    juce::Rectangle<int> cellArea (int step) const;
    // Where a step's accent and slide marks lie inside its cell.
    juce::Rectangle<float> accentMark (int step) const;
    juce::Rectangle<float> slideMark (int step) const;
    juce::Rectangle<int> stepsArea() const;
    juce::Rectangle<int> helpArea() const;

    // What the steps and the help line show, as of the last tick.
    int shownStep = -1;
    int shownPattern = 0;
    bool shownLegacy = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rhythm)
};

// The tabbed live-performance area: "WHEELS" and "LOOP / ACID / STABS".
class PerformancePanel : public juce::Component
{
public:
    explicit PerformancePanel (KaveluneProcessor& p);

    void resized() override;
    // The controls of parameters on both tabs.
    std::vector<LearnableControl*> learnables();

    Wheels wheels;
    Rhythm rhythm;
    juce::TabbedComponent tabs{juce::TabbedButtonBar::TabsAtTop};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformancePanel)
};
} // namespace kavui
