#pragma once

#include "Outbox.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>

#include <array>
#include <atomic>
#include <memory>

namespace kavclap
{
extern const clap_plugin_descriptor_t descriptor;

// The identifier a parameter keeps in every version: the same number the VST3 build gives it, a hash of its
// identifier ("x", "g7", ...), so that neither adding parameters nor their order ever moves it.
clap_id parameterId (const juce::String& identifier);

// One instance of the instrument as a CLAP host sees it: the processor the other formats wrap, behind the CLAP
// calls. The host's main thread is the framework's message thread.
class Instance : private juce::AudioProcessorListener
{
public:
    Instance (const clap_host_t* host);
    ~Instance() override;

    const clap_plugin_t* plugin() const { return &clapPlugin; }
    static Instance& of (const clap_plugin_t* p) { return *static_cast<Instance*> (p->plugin_data); }

private:
    // clap_plugin
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    void reset();
    clap_process_status process (const clap_process_t& p);
    const void* extension (const char* name) const;
    void onMainThread();

    // params
    bool parameterInfo (std::uint32_t index, clap_param_info_t& info) const;
    bool parameterValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* text, std::uint32_t size) const;
    bool textToValue (clap_id id, const char* text, double& value) const;
    void flush (const clap_input_events_t* in, const clap_output_events_t* out);

    // state
    bool save (const clap_ostream_t& stream);
    bool load (const clap_istream_t& stream);

    // gui
    bool createWindow (const char* api, bool floating);
    void destroyWindow();
    bool setScale (double scale);
    bool windowSize (std::uint32_t& width, std::uint32_t& height) const;
    bool adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const clap_window_t& window);
    bool showWindow (bool show);
    void onTimer (clap_id timer);

    int indexOf (clap_id id) const;
    // Applies a value the host sent, on the thread it came on, through the parameter object as the VST3 build does.
    void applyHostValue (int index, double plain);
    void handleEvent (const clap_event_header_t& event, int offset);
    void render (const clap_audio_buffer_t& out, std::uint32_t from, std::uint32_t to);
    void sendOutgoing (const clap_output_events_t* out);
    void dispatchMessages();
    bool onMainThreadCheck() const;
    bool onAudioThreadCheck() const;

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    bool fromHost() const;
    void askForFlush();

    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    class Window;

    const clap_host_t* host;
    clap_plugin_t clapPlugin;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_thread_check_t* hostThreads = nullptr;
    clap_id timer = CLAP_INVALID_ID;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, kav::numParameters> parameters{};
    std::array<clap_id, kav::numParameters> ids{};
    Outbox<kav::numParameters> outbox;
    std::atomic<bool> stateChanged{false};
    std::atomic<bool> processing{false};
    bool active = false;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    // The block's MIDI on either side of a split.
    juce::MidiBuffer beforeSplit, afterSplit;
    PlayHead playHead;
    bool settingSize = false;
    bool resetPending = false;

    std::unique_ptr<Window> window;
    double scale = 1.0;
};
} // namespace kavclap
