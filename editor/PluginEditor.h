#pragma once

#include "../plugin/Plugin.h"
#include "SoundUndo.h"
#include "CosmicLook.h"
#include "Galaxy.h"
#include "Layer.h"
#include "Performance.h"
#include "PresetBrowser.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Where the file dialogs open: the folder used last while the window lives, else ~/Documents when it exists,
// else the home folder. SAVE opens in the player's sound folder instead of ~/Documents.
class DialogFolder
{
public:
    juce::File start() const;
    // Makes the player's sound folder when it is missing.
    juce::File saveStart() const;
    void used (const juce::File& chosen);

private:
    juce::File last;
};

// The plug-in window: header, galaxy, sound library, macro knobs, action buttons and keyboard.
class Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit Editor (KaveluneProcessor&);
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The window's clock: a refresh, then every view takes its tick.
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    // Tells the player that a file could not be saved or loaded (title, text); a warning box unless replaced.
    std::function<void (const juce::String&, const juce::String&)> warn;

private:
    void paintBackdrop (juce::Graphics&);
    juce::Rectangle<int> meterArea() const;
    juce::Rectangle<int> voicesArea() const;
    juce::Rectangle<int> genesArea() const;
    std::array<float, 6> genesNow() const;
    // Whether anything the window follows changed since the last tick.
    bool processorMoved();
    void fileDialog (bool save);
    // LOAD's work once a file is chosen, also for a sound picked from the player's folder in the browser.
    void loadFile (const juce::File& file);
    void snapshot();
    // Labels, enablement, the browser selection and the read-outs follow the sound.
    void refresh();
    void stepFactory (int offset);
    void pickFactory (int index);
    void undoOrRedo();

    KaveluneProcessor& processor;
    CosmicLook look;
    juce::TooltipWindow tooltips;
    Galaxy galaxy;
    kavui::PerformancePanel performance;
    PresetBrowser browser;
    juce::MidiKeyboardComponent keyboard;
    std::array<juce::Slider, 11> sliders;
    std::array<juce::Label, 11> labels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 11> attachments;
    juce::TextButton newStars{"NEW STARS"}, capture{"CAPTURE"}, undo{"UNDO"}, home{"HOME"}, panic{"PANIC"},
        save{"SAVE"}, load{"LOAD"}, previous{"<"}, next{">"}, perform{"PERFORM"};
    juce::ToggleButton audition{"AUDITION"};
    juce::Label soundLabel, infoLabel;
    SoundUndo soundUndo;
    std::unique_ptr<juce::FileChooser> chooser;
    DialogFolder dialogFolder;
    float meterLevel = 0.0f;
    // What the read-outs show, as of the last refresh that changed them.
    float shownMeter = 0.0f;
    int shownVoices = 0;
    std::array<float, 6> shownGenes{};
    static constexpr int refreshHz = 20, idleRefreshHz = 5;
    std::vector<float> followed;
    int quietTicks = 0;
    // Everything painted that changes only with the size: background, header, panels, hints, tracks.
    Layer backdrop;
    int leftWidth = 220, rightWidth = 232, top = 114, mainHeight = 400;
    juce::Rectangle<int> galaxyArea, stripArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
