#include "Performance.h"

#include "../engine/PatternClock.h"
#include "../plugin/Parameters.h"
#include "WheelState.h"

#include <algorithm>

namespace kavui
{
void percent (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    slider.setScrollWheelEnabled (false);
    slider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };
    slider.valueFromTextFunction = [] (const juce::String& t) { return t.getDoubleValue() / 100.0; };
    slider.updateText();
}

Wheels::Wheels (KaveluneProcessor& p) : processor (p)
{
    setName ("wheelPanel");

    pitchSlider.setName ("pitchWheel");
    modSlider.setName ("modWheel");
    pitchSlider.setRange (-1.0, 1.0);
    modSlider.setRange (0.0, 1.0);
    for (auto* wheel : {&pitchSlider, &modSlider})
    {
        wheel->setSliderStyle (juce::Slider::LinearVertical);
        wheel->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        wheel->setScrollWheelEnabled (false);
        wheel->setDoubleClickReturnValue (true, 0.0);
        addAndMakeVisible (*wheel);
    }
    pitchSlider.setColour (juce::Slider::thumbColourId, green);
    modSlider.setColour (juce::Slider::thumbColourId, purple);

    pitchSlider.onValueChange = [this]
    {
        processor.screenPitch = std::clamp ((float)pitchSlider.getValue(), -1.0f, 1.0f);
        processor.screenPitchMoved = true;
    };
    // The pitch wheel springs back to the centre; the value-change callback sends the 0 at once.
    pitchSlider.onDragEnd = [this] { pitchSlider.setValue (0.0, juce::sendNotificationSync); };
    modSlider.onValueChange = [this]
    {
        processor.screenMod = std::clamp ((float)modSlider.getValue(), 0.0f, 1.0f);
        processor.screenModMoved = true;
    };

    pitchSlider.setTooltip ("Pitch wheel: drag to bend, let go and it springs back. Your keyboard's own wheel moves it "
                            "too.");
    modSlider.setTooltip ("Mod wheel: drag to set, it stays where you leave it; double-click for zero. Your keyboard's "
                          "mod wheel moves it too.");

    pitchRouteBox.setTooltip (
        "What the pitch wheel moves: the pitch, or a part of the sound. Right-click to learn a MIDI controller.");
    modRouteBox.setTooltip ("What the mod wheel moves. Right-click to learn a MIDI controller.");
    pitchDepthSlider.setTooltip (
        "How far the pitch wheel moves its destination. Right-click to learn a MIDI controller.");
    modDepthSlider.setTooltip ("How far the mod wheel moves its destination. Right-click to learn a MIDI controller.");
    bendRangeBox.setTooltip (
        "How far the pitch wheel bends the pitch, in semitones. Right-click to learn a MIDI controller.");
    pitchRouteBox.setName ("pitchRoute");
    modRouteBox.setName ("modRoute");
    bendRangeBox.setName ("bendRange");
    for (int i = 0; i < (int)kav::pitchRouteNames.size(); ++i)
        pitchRouteBox.addItem (kav::pitchRouteNames[(size_t)i], i + 1);
    for (int i = 0; i < (int)kav::modRouteNames.size(); ++i)
        modRouteBox.addItem (kav::modRouteNames[(size_t)i], i + 1);
    for (int n = 1; n <= 24; ++n)
        bendRangeBox.addItem ("+/- " + juce::String (n) + " semitones", n);
    addAndMakeVisible (pitchRouteBox);
    addAndMakeVisible (modRouteBox);
    addAndMakeVisible (bendRangeBox);

    pitchDepthSlider.setName ("pitchDepth");
    modDepthSlider.setName ("modDepth");
    for (auto* depth : {&pitchDepthSlider, &modDepthSlider})
    {
        addAndMakeVisible (*depth);
        percent (*depth);
    }

    auto& state = processor.parameters;
    pitchDepthAttachment = std::make_unique<SliderAttachment> (state, "pitchDepth", pitchDepthSlider);
    modDepthAttachment = std::make_unique<SliderAttachment> (state, "modDepth", modDepthSlider);
    pitchRouteAttachment = std::make_unique<ComboBoxAttachment> (state, "pitchRoute", pitchRouteBox);
    modRouteAttachment = std::make_unique<ComboBoxAttachment> (state, "modRoute", modRouteBox);
    bendRangeAttachment = std::make_unique<ComboBoxAttachment> (state, "bendRange", bendRangeBox);
    // The attachment installs the parameter's own text conversion; put the percentages back.
    percent (pitchDepthSlider);
    percent (modDepthSlider);

    const char* captions[] = {"PITCH WHEEL", "MOD WHEEL / CC1", "DESTINATION", "DESTINATION",
                              "DEPTH",       "DEPTH",           "BEND RANGE"};
    for (size_t i = 0; i < labels.size(); ++i)
    {
        labels[i].setText (captions[i], juce::dontSendNotification);
        labels[i].setFont (juce::Font (10.5f, juce::Font::plain));
        labels[i].setColour (juce::Label::textColourId, dim);
        addAndMakeVisible (labels[i]);
    }

    addAndMakeVisible (resetButton);
    resetButton.setName ("resetWheels");
    resetButton.setButtonText ("RESET WHEELS");
    resetButton.onClick = [this]
    {
        processor.resetRequested = true;
        processor.pitchWheel = 0.0f;
        processor.modWheel = 0.0f;
        // On-screen moves still waiting for a block are reset with the rest.
        processor.screenPitchMoved = false;
        processor.screenModMoved = false;
        // No notification: the reset request clears every channel's wheels at the next block.
        pitchSlider.setValue (0.0, juce::dontSendNotification);
        modSlider.setValue (0.0, juce::dontSendNotification);
    };
    resetButton.setTooltip ("Put both wheels back to rest; notes keep playing, destinations and depths stay.");

    for (auto* control : learnables())
        control->learnFrom (processor);
    timerCallback();
    startTimerHz (20);
}

std::vector<LearnableControl*> Wheels::learnables()
{
    return {&pitchDepthSlider, &modDepthSlider, &pitchRouteBox, &modRouteBox, &bendRangeBox};
}

juce::Rectangle<int> Wheels::hintArea() const { return {10, getHeight() - 22, getWidth() - 20, 20}; }

juce::String Wheels::hintText() const { return hintFor (processor.controls().engine == kav::legacyEngine); }

juce::String Wheels::hintFor (bool legacy)
{
    if (legacy)
        return "Legacy v0.1 keeps its original +/-2 pitch range. Choose a factory sound for the new engine.";
    return "Hardware wheels work live. Routes, depths and range are saved; wheel positions are transient.";
}

void Wheels::timerCallback()
{
    // A held on-screen wheel is not pulled away from under the mouse.
    if (!pitchSlider.isMouseButtonDown())
        pitchSlider.setValue (shownPitchWheel (processor), juce::dontSendNotification);
    if (!modSlider.isMouseButtonDown())
        modSlider.setValue (shownModWheel (processor), juce::dontSendNotification);
    const bool legacy = processor.controls().engine == kav::legacyEngine;
    bendRangeBox.setEnabled (!legacy);
    // The sliders and boxes repaint themselves; the view's own drawing changes only with the hint.
    if (legacy != shownLegacy)
    {
        shownLegacy = legacy;
        repaint (hintArea());
    }
}

void Wheels::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int half = w / 2;

    labels[0].setBounds (12, 3, half - 24, 20);
    labels[1].setBounds (half + 12, 3, half - 24, 20);
    pitchSlider.setBounds (14, 34, 40, h - 79);
    modSlider.setBounds (half + 14, 34, 40, h - 79);
    labels[2].setBounds (66, 28, half - 78, 17);
    labels[3].setBounds (half + 66, 28, half - 78, 17);
    pitchRouteBox.setBounds (66, 47, half - 78, 26);
    modRouteBox.setBounds (half + 66, 47, half - 78, 26);
    labels[4].setBounds (66, 81, half - 78, 18);
    labels[5].setBounds (half + 66, 81, half - 78, 18);
    pitchDepthSlider.setBounds (66, 101, half - 78, 29);
    modDepthSlider.setBounds (half + 66, 101, half - 78, 29);
    // In the gap between the depth slider and the box.
    labels[6].setBounds (66, 130, half - 78, 15);
    bendRangeBox.setBounds (66, 145, half - 78, 28);
    resetButton.setBounds (half + 66, 145, half - 78, 28);
}

void Wheels::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int half = w / 2;

    g.fillAll (bg);

    g.setColour (dim);
    g.setFont (9.0f);
    g.drawText ("SPRING", 6, h - 42, 58, 17, juce::Justification::centred, true);
    g.drawText ("LATCH", half + 6, h - 42, 58, 17, juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff263449));
    g.drawVerticalLine (half, 10.0f, (float)(h - 30));

    g.setColour (dim);
    g.setFont (9.0f);
    g.drawFittedText (hintFor (shownLegacy), hintArea(), juce::Justification::centred, 2);
}

Rhythm::Rhythm (KaveluneProcessor& p) : processor (p)
{
    setName ("rhythmPanel");

    patternBox.setName ("pattern");
    patternBox.addItem ("Off / play normal notes", 1);
    for (int n = 1; n <= kav::numPatterns; ++n)
        patternBox.addItem (juce::String (n).paddedLeft ('0', 2) + "  " + kav::patterns[(size_t)n - 1].name, n + 1);
    patternBox.setTooltip ("A 16-step pattern that plays while you hold a note: pitches, accents, rests and slides. "
                           "\"Off\" plays your notes as they are. Right-click to learn a MIDI controller.");
    chordBox.setTooltip ("Play every note as this chord. Right-click to learn a MIDI controller.");
    gateSlider.setTooltip ("How long each pattern step sounds: short and clipped to long and joined. Right-click to "
                           "learn a MIDI controller.");
    acidSlider.setTooltip (
        "The squelch of the acid filter on the pattern's accents and slides. Right-click to learn a MIDI controller.");

    chordBox.setName ("chord");
    for (int i = 0; i < (int)kav::chordNames.size(); ++i)
        chordBox.addItem (kav::chordNames[(size_t)i], i + 1);

    syncButton.setName ("sync");
    syncButton.setTooltip ("Follow the host's tempo and bar position while it plays; when it stops, patterns keep its "
                           "tempo. Right-click to learn a MIDI controller.");

    const char* captions[] = {"HELD-NOTE PATTERN", "GATE", "ACID", "CHORD", ""};
    for (size_t i = 0; i < labels.size(); ++i)
    {
        labels[i].setText (captions[i], juce::dontSendNotification);
        labels[i].setFont (juce::Font (10.5f, juce::Font::plain));
        labels[i].setColour (juce::Label::textColourId, dim);
    }

    tempoLabel.setText ("TEMPO", juce::dontSendNotification);
    tempoLabel.setFont (juce::Font (10.5f, juce::Font::plain));
    tempoLabel.setColour (juce::Label::textColourId, dim);
    tempoLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (tempoLabel);

    tempoSlider.setName ("tempo");
    gateSlider.setName ("stepGate");
    acidSlider.setName ("acid");
    percent (gateSlider);
    percent (acidSlider);
    tempoSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tempoSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 20);
    tempoSlider.setTextValueSuffix (" BPM");
    tempoSlider.setScrollWheelEnabled (false);
    tempoSlider.setTooltip ("The patterns' tempo when not following the host (HOST SYNC off, or no host tempo)."
                            " Right-click to learn a MIDI controller.");

    addAndMakeVisible (patternBox);
    addAndMakeVisible (chordBox);
    addAndMakeVisible (tempoSlider);
    addAndMakeVisible (gateSlider);
    addAndMakeVisible (acidSlider);
    addAndMakeVisible (syncButton);
    for (auto& label : labels)
        addAndMakeVisible (label);

    auto& state = processor.parameters;
    patternAttachment = std::make_unique<ComboBoxAttachment> (state, "pattern", patternBox);
    chordAttachment = std::make_unique<ComboBoxAttachment> (state, "chord", chordBox);
    tempoAttachment = std::make_unique<SliderAttachment> (state, "tempo", tempoSlider);
    gateAttachment = std::make_unique<SliderAttachment> (state, "stepGate", gateSlider);
    acidAttachment = std::make_unique<SliderAttachment> (state, "acid", acidSlider);
    syncAttachment = std::make_unique<ButtonAttachment> (state, "sync", syncButton);
    // The attachments install the parameters' own text conversion; put the percentages back.
    percent (gateSlider);
    percent (acidSlider);

    for (auto* control : learnables())
        control->learnFrom (processor);
    timerCallback();
    startTimerHz (20);
}

std::vector<LearnableControl*> Rhythm::learnables()
{
    return {&patternBox, &chordBox, &tempoSlider, &gateSlider, &acidSlider, &syncButton};
}

juce::String Rhythm::helpText() const { return helpFor (processor.controls().engine == kav::legacyEngine); }

juce::String Rhythm::helpFor (bool legacy)
{
    if (legacy)
        return "CHOOSE A NEW FACTORY SOUND TO USE THE SEQUENCER";
    return "HOLD A NOTE  /  ACCENTS + RESTS + SLIDES  /  16 STEPS";
}

void Rhythm::timerCallback()
{
    const auto c = processor.controls();
    // With sync on, a host that reports a tempo overrides the free tempo, even while stopped.
    tempoSlider.setEnabled (!(c.sync && processor.displayHostTempo.load()));
    const bool current = c.engine != kav::legacyEngine;
    patternBox.setEnabled (current);
    chordBox.setEnabled (current);
    acidSlider.setEnabled (current);

    const auto status = processor.displayLocked.load() ? "HOST LOCK  " : "AUDITION  ";
    labels[4].setText (status + juce::String (processor.displayTempo.load(), 1) + " BPM", juce::dontSendNotification);

    // Repaints what the steps and the help line show differently, nothing else.
    const int step = processor.displayStep.load();
    if (c.pattern != shownPattern || !current != shownLegacy)
    {
        shownPattern = c.pattern;
        shownLegacy = !current;
        shownStep = step;
        repaint (stepsArea().getUnion (helpArea()));
    }
    else if (step != shownStep)
    {
        repaint (cellArea (shownStep));
        repaint (cellArea (step));
        shownStep = step;
    }
}

juce::Rectangle<float> Rhythm::cellBounds (int j) const
{
    const float cell = (float)(getWidth() - 24) / 16.0f;
    return {(float)j * cell + 12.0f, (float)(getHeight() - 57), cell - 3.0f, 25.0f};
}

juce::Rectangle<int> Rhythm::cellArea (int j) const
{
    if (j < 0 || j > 15)
        return {};
    return cellBounds (j).getSmallestIntegerContainer().expanded (1);
}

juce::Rectangle<float> Rhythm::accentMark (int j) const
{
    const auto r = cellBounds (j);
    return {r.getX() + 4.0f, r.getY() + 3.0f, r.getWidth() - 8.0f, 2.0f};
}

juce::Rectangle<float> Rhythm::slideMark (int j) const
{
    // From the middle of the cell on into the gap before the next: the step glides on.
    const auto r = cellBounds (j);
    return {r.getCentreX(), r.getBottom() - 5.0f, r.getWidth() / 2.0f + 3.0f, 2.0f};
}

juce::Rectangle<int> Rhythm::stepsArea() const { return {0, getHeight() - 58, getWidth(), 27}; }

juce::Rectangle<int> Rhythm::helpArea() const { return {8, getHeight() - 24, getWidth() - 16, 19}; }

void Rhythm::resized()
{
    const int w = getWidth();
    const int h2 = w / 2;

    labels[0].setBounds (12, 3, w - 24, 17);
    patternBox.setBounds (12, 23, w - 24, 27);
    syncButton.setBounds (12, 58, 104, 27);
    tempoLabel.setBounds (118, 61, 50, 20);
    tempoSlider.setBounds (170, 58, w - 182, 27);
    labels[1].setBounds (12, 93, 48, 20);
    gateSlider.setBounds (62, 90, h2 - 73, 28);
    labels[2].setBounds (h2 + 8, 93, 42, 20);
    acidSlider.setBounds (h2 + 50, 90, h2 - 62, 28);
    labels[3].setBounds (12, 127, 54, 20);
    chordBox.setBounds (68, 124, h2 - 79, 26);
    labels[4].setBounds (h2 + 5, 125, h2 - 17, 24);
}

void Rhythm::paint (juce::Graphics& g)
{
    g.fillAll (bg);

    // As of the last tick.
    const int s = shownStep;
    const auto* pattern =
        shownPattern >= 1 && shownPattern <= kav::numPatterns ? &kav::patterns[(size_t)shownPattern - 1] : nullptr;

    g.setFont (9.0f);
    for (int j = 0; j < 16; ++j)
    {
        const auto r = cellBounds (j);
        const bool running = j == s;
        const bool rest = pattern != nullptr && pattern->steps[(size_t)j] == kav::restStep;
        const float opacity = rest ? 0.05f : (running ? 0.45f : 0.14f);
        g.setColour ((running ? green : purple).withAlpha (opacity));
        g.fillRoundedRectangle (r, 3.0f);
        // A played step of the pattern shows whether it is accented and whether it slides into the next.
        if (pattern != nullptr && !rest)
        {
            if (((pattern->accentMask >> j) & 1) != 0)
            {
                g.setColour (cosmic::amber.withAlpha (0.85f));
                g.fillRoundedRectangle (accentMark (j), 1.0f);
            }
            if (((pattern->slideMask >> j) & 1) != 0)
            {
                g.setColour (green.withAlpha (0.8f));
                g.fillRoundedRectangle (slideMark (j), 1.0f);
            }
        }
        g.setColour (running ? fg : dim);
        g.drawText (juce::String (j + 1), r.toNearestInt(), juce::Justification::centred, true);
    }

    g.setColour (dim);
    g.drawText (helpFor (shownLegacy), helpArea(), juce::Justification::centred, true);
}

PerformancePanel::PerformancePanel (KaveluneProcessor& p) : wheels (p), rhythm (p)
{
    setName ("performancePanel");
    tabs.setName ("performanceTabs");
    tabs.setTabBarDepth (28);
    tabs.addTab ("WHEELS", bg, &wheels, false);
    tabs.addTab ("LOOP / ACID / STABS", bg, &rhythm, false);
    addAndMakeVisible (tabs);
}

std::vector<LearnableControl*> PerformancePanel::learnables()
{
    auto all = wheels.learnables();
    const auto more = rhythm.learnables();
    all.insert (all.end(), more.begin(), more.end());
    return all;
}

void PerformancePanel::resized() { tabs.setBounds (getLocalBounds().reduced (1)); }
} // namespace kavui
