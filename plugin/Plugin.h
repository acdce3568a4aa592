#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "../engine/Engine.h"
#include "../genome/Controls.h"
#include "../genome/Presets.h"
#include "Handoff.h"
#include "MidiLearn.h"
#include "Parameters.h"
#include "ScreenKeys.h"
#include "SoundRecorder.h"

#include <array>
#include <atomic>
#include <mutex>

class KaveluneProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    KaveluneProcessor();
    ~KaveluneProcessor() override;

    const juce::String getName() const override { return "KAVELUNE"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    double getTailLengthSeconds() const override { return 60.0; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorEditor* createEditor() override;

    // The factory sounds, then one program that stands for any other sound (captured, loaded, legacy). A VST3
    // host's program change reaches the instrument only when it differs from the current program, so a sound
    // that is not a factory sound must not pose as one of them.
    static constexpr int ownSoundProgram = kav::numPresets;
    int getNumPrograms() override { return ownSoundProgram + 1; }
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The current parameter values as a record; lock-free, any thread.
    kav::Controls controls() const;

    // Wheels and controller bending.
    void setPhysical (const juce::String& id, float value, bool gesture);
    void resetControllers();
    void applyBends (const kav::Controls& c);

    // Factory sounds and the sound state.
    void loadFactoryPreset (int index, bool notifyHost);
    juce::String soundName() const;
    // The player's own sound that is loaded, named after the sound file it came from or went to; empty for any
    // other sound. The file is known only while this instance lives.
    juce::String ownSoundName() const;
    juce::File ownSoundFile() const;
    // The state tree with the own sound's name, if any: what the host keeps and what UNDO swaps.
    juce::ValueTree soundState();
    void newBranches();
    bool captureSound();
    bool restorePatch (const juce::ValueTree& tree, bool notifyHost);
    // Sets every parameter's normalised value to exactly that of its stored value; a host may have left a
    // parameter between two of its steps (a switch at 0.79 reads as on), and restoring the same plain value
    // would leave the host's view there.
    void alignNormalisedValues();
    bool savePatchFile (const juce::File& file);
    bool loadPatchFile (const juce::File& file);

    // MIDI learn: the controllers bound to parameters. Kept in the host state with the project, not in sounds.
    kav::ControllerBindings controllerBindings;
    // The next learnable controller to arrive drives the parameter `id` (an automatable one).
    void learnController (const juce::String& id);
    void cancelLearning();
    // The parameter a learn waits for; empty when none does.
    juce::String learningParameter() const;
    // The controller that drives parameter `id`, or -1.
    int controllerOf (const juce::String& id) const;
    void forgetController (const juce::String& id);
    void forgetAllControllers();
    // Message thread: hands the values learned controllers gave on to the host, as automation gestures that end
    // once a controller rests. A timer calls it while any controller is bound.
    void handLearnedValuesToHost();
    // True while it does: those gestures are not the player's.
    bool handingLearnedValues = false;

    // "Follow MIDI program change": program change n plays factory sound n from the sample it arrives at. Off by
    // default; kept in the host state with the learned controllers.
    void followProgramChanges (bool on);
    bool followsProgramChanges() const { return followProgramChange.load(); }
    // Message thread: loads the factory sound the last MIDI program change played, telling the host. The learn
    // timer calls it while the option is on.
    void takeProgramChange();

    // Tuning: a Scala scale and keyboard mapping, kept in the host state as the files' text. Each returns false,
    // changing nothing, with the reason in `error`.
    bool loadScale (const juce::String& text, juce::String& error);
    bool loadKeyboardMapping (const juce::String& text, juce::String& error);
    bool loadScaleFile (const juce::File& file, juce::String& error);
    bool loadKeyboardMappingFile (const juce::File& file, juce::String& error);
    void useStandardTuning();
    // The scale's description line; empty with the standard tuning.
    juce::String tuningName() const;

    juce::ValueTree defaultState;
    // Every parameter's value, in the order of the parameter table.
    std::array<std::atomic<float>*, kav::numParameters> parameterValues{};
    std::array<float, 16> channelPitch{};
    std::array<float, 16> channelMod{};
    int pitchChannel = 0;
    int modChannel = 0;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    ScreenKeys screenKeys{keyboardState};

    std::atomic<bool> panicRequested{false};
    std::atomic<bool> auditionHeld{false};
    std::atomic<bool> modified{false};
    std::atomic<bool> soundChanged{false};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<float> pitchWheel{0.0f};
    std::atomic<float> modWheel{0.0f};
    std::atomic<float> displayTempo{145.0f};
    std::atomic<float> screenPitch{0.0f};
    std::atomic<float> screenMod{0.0f};
    std::atomic<bool> screenPitchMoved{false};
    std::atomic<bool> screenModMoved{false};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> displayLocked{false};
    std::atomic<bool> displayHostTempo{false};
    std::atomic<int> displayStep{-1};
    std::atomic<int> activeVoices{0};
    std::atomic<int> scopeWrite{0};
    std::array<std::atomic<float>, 128> scope{};

    kav::Engine engine;

    // The sounds this instance passed through; the message thread's alone.
    SoundRecorder sounds{*this};

private:
    // Set by sound files and restores; any program change the host is told of (a factory sound, a capture, a
    // restore) forgets it first.
    struct OwnSound : juce::AudioProcessorListener
    {
        explicit OwnSound (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~OwnSound() override { processor.removeListener (this); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

        juce::AudioProcessor& processor;
        mutable std::mutex lock;
        juce::String name;
        juce::File file;
        std::atomic<bool> named{false};
    } ownSound{*this};

    void nameOwnSound (const juce::String& name, const juce::File& file);

    // MIDI learn's side of the state: the parameters as the audio thread reaches them, the learned values on their
    // way to the host, and the gestures open for them.
    std::array<juce::RangedAudioParameter*, kav::numParameters> rangedParameters{};
    kav::LearnedValues learnedValues;
    struct LearnedValuesToHost : juce::Timer, juce::AsyncUpdater
    {
        explicit LearnedValuesToHost (KaveluneProcessor& p) : processor (p) {}
        ~LearnedValuesToHost() override { cancelPendingUpdate(); }
        void timerCallback() override { processor.handLearnedValuesToHost(); }
        // A host may restore its state from any thread: the timer and the gestures are the message thread's.
        void handleAsyncUpdate() override { processor.followBindings(); }
        KaveluneProcessor& processor;
    } learnedValuesToHost{*this};
    std::array<juce::uint32, kav::numParameters> lastLearnedMs{};
    std::array<bool, kav::numParameters> gestureOpen{};
    void followBindings();

    std::atomic<bool> followProgramChange{false};
    // The audio thread counts the program changes it played and names the last; the message thread counts those
    // it loaded. Until the counts meet, the blocks play the program's sound over the parameters.
    std::atomic<int> programsPlayed{0};
    std::atomic<int> programPlayed{0};
    std::atomic<int> programsLoaded{0};
    kav::Controls programSound;
    bool playingProgram = false;
    void playProgramChange (int program, kav::Controls& c);
    void applyLearnedController (int parameter, int value, kav::Controls& c);

    // The tuning: its files' text (the message thread's and the state's, behind a lock), and the table on its way
    // to the audio thread.
    struct TuningFiles
    {
        juce::String scale, mapping;
        juce::String name; // the scale's description
    };
    mutable std::mutex tuningLock;
    TuningFiles tuningFiles;
    kav::Handoff<kav::Tuning> tuningHandoff;
    bool useTuningFiles (const TuningFiles& files, juce::String& error);
    juce::ValueTree playingState() const;
    void restorePlayingState (const juce::ValueTree& tree);

    struct HostPosition
    {
        bool bpmValid = false;
        double bpm = 145.0;
        bool ppqValid = false;
        double ppq = 0.0;
        bool playing = false;
    };

    void setParameterNotifyingHost (const juce::String& id, float plainValue);
    float parameterValue (std::string_view id) const;
    HostPosition readHostPosition();
    static double usableRate (double sampleRate);
    // Takes the host's timing up for the clock at a sample of the block (0 at its start).
    void followHost (const kav::Controls& bent, const HostPosition& host, int sample, int numSamples);
    void dropIncompleteMessages (juce::MidiBuffer& midi);
    kav::Controls publishWheels (const kav::Controls& c);
    void handleMidi (const juce::MidiMessage& m, int sample, int numSamples, kav::Controls& c,
                     const kav::Controls& bent, const HostPosition& host);

    // The block's MIDI without incomplete messages, when it had some.
    juce::MidiBuffer completeMessages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaveluneProcessor)
};
