/*
 * Builds CLAP events by value, wraps event lists and byte buffers in the C callback structs a
 * plug-in calls through, and drives a single plug-in instance. A Module opens the library and gets
 * its factory. A Host made from it creates and initialises that one plug-in, answers the plug-in's
 * extension queries from static tables that find their Host through host_data, and counts what the
 * plug-in asks of it. A test activates the Host, calls process or render on one thread and the
 * extension helpers on the thread that built the Host. Output events pile up in received; Sink and
 * Source serve the state streams.
 */
#pragma once

// A small CLAP host of our own: loads the built KAVELUNE.clap with dlopen and drives it as a host would, with the
// host side of the extensions the instrument asks for.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace claphost
{
// Any CLAP event, kept by value.
union Event
{
    // Every member starts with the header, so header.type and header.time read right whichever
    // kind was stored.
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t value;
    clap_event_param_gesture_t gesture;
};

// note_id -1 leaves the note unidentified. Port 0 and the given channel and key are used, and the
// velocity is passed as given.
inline Event noteOn (std::uint32_t time, int key, double velocity, int channel = 0)
{
    Event e{};
    e.note = {{sizeof (clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0},
              -1,
              0,
              (std::int16_t)channel,
              (std::int16_t)key,
              velocity};
    return e;
}

inline Event noteOff (std::uint32_t time, int key, int channel = 0)
{
    // A note-off has the note-on layout, so only the type changes; its size already fits and its
    // velocity is 0.
    Event e = noteOn (time, key, 0.0, channel);
    e.note.header.type = CLAP_EVENT_NOTE_OFF;
    return e;
}

inline Event midi (std::uint32_t time, std::uint8_t status, std::uint8_t a, std::uint8_t b)
{
    Event e{};
    // Port 0 and the three MIDI bytes exactly as given, with no check that they form a valid
    // message.
    e.midi = {{sizeof (clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0}, 0, {status, a, b}};
    return e;
}

inline Event parameter (std::uint32_t time, clap_id id, double value)
{
    Event e{};
    // A null cookie and -1 for note_id, port, channel and key make the value apply to the whole
    // parameter, not to one voice.
    e.value = {{sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
               id,
               nullptr,
               -1,
               -1,
               -1,
               -1,
               value};
    return e;
}

struct InputEvents
{
    std::vector<Event> events;
    // ctx is this object, so an InputEvents must stay where it was built while the plug-in holds
    // the struct. get indexes the vector without a bounds check.
    clap_input_events_t clap{this,
                             [] (const clap_input_events_t* l) -> std::uint32_t
                             { return (std::uint32_t) static_cast<const InputEvents*> (l->ctx)->events.size(); },
                             [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
                             { return &static_cast<const InputEvents*> (l->ctx)->events[i].header; }};
};

struct OutputEvents
{
    // Reserving space means most blocks add output events without reallocating; past 1024 events
    // the vector still grows.
    OutputEvents() { events.reserve (1024); }
    std::vector<Event> events;
    clap_output_events_t clap{this, [] (const clap_output_events_t* l, const clap_event_header_t* e)
                              {
                                  Event copy{};
                                  // Copies no more than the event's own size and no more than an
                                  // Event holds. A larger event is cut short, and the unfilled
                                  // bytes of the copy stay zero.
                                  std::memcpy (&copy, e, std::min<std::size_t> (e->size, sizeof (Event)));
                                  static_cast<OutputEvents*> (l->ctx)->events.push_back (copy);
                                  // Every event is reported as accepted.
                                  return true;
                              }};
};

// The loaded module; closed when it goes.
struct Module
{
    explicit Module (const std::string& path)
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Each step runs only after the one before it succeeds. The first failure leaves its
        // reason in error and factory null.
        if (handle == nullptr)
            error = dlerror();
        else if ((entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"))) == nullptr)
            error = "no clap_entry";
        else if (!entry->init (path.c_str()))
            error = "init refused";
        else
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }
    ~Module()
    {
        // factory is set only after init succeeded, so it marks when deinit is owed.
        if (factory != nullptr)
            entry->deinit();
        // Left loaded: a module built on the framework keeps threads and handlers that outlive deinit in a host
        // process, as real hosts find too.
    }
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;
};

// One plug-in instance and the host side of it.
class Host
{
public:
    explicit Host (const Module& module)
    {
        // The callback lambdas cannot capture, so they find this Host through host_data via self.
        // The Host must not move once a plug-in has been created.
        host.host_data = this;
        host.get_extension = [] (const clap_host_t* h, const char* id) { return self (h).extension (id); };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested = true; };
        // Only a factory with exactly one plug-in is used. Otherwise plugin stays null, and every
        // call that dereferences it must be left alone.
        if (module.factory == nullptr || module.factory->get_plugin_count (module.factory) != 1)
            return;
        const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
        plugin = module.factory->create_plugin (module.factory, &host, d->id);
        if (plugin != nullptr && !plugin->init (plugin))
        {
            // A plug-in that refuses init is destroyed at once and plugin is nulled, so the
            // destructor has nothing to do.
            plugin->destroy (plugin);
            plugin = nullptr;
        }
    }

    ~Host()
    {
        if (plugin == nullptr)
            return;
        // deactivate runs only if activate succeeded, and always before destroy.
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    template <typename T> const T* extension (const char* id) const
    {
        return static_cast<const T*> (plugin->get_extension (plugin, id));
    }
    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t> (CLAP_EXT_STATE); }
    const clap_plugin_gui_t* gui() const { return extension<clap_plugin_gui_t> (CLAP_EXT_GUI); }

    bool activate (double rate, std::uint32_t maxFrames)
    {
        sampleRate = rate;
        maxBlock = maxFrames;
        // Activates with a minimum block of 1 and the given maximum. start_processing runs only if
        // activation succeeded, and active is true only if both did.
        active = plugin->activate (plugin, rate, 1, maxFrames) && plugin->start_processing (plugin);
        return active;
    }

    // One block: events at their times (relative to the block), stereo out.
    void process (float* left, float* right, std::uint32_t frames, const std::vector<Event>& events)
    {
        // Both wrappers live on this stack frame only for the call. What the plug-in sent is added
        // to received afterwards.
        InputEvents in{events};
        OutputEvents out;
        float* channels[2] = {left, right};
        // One stereo output port that writes straight into the caller's buffers.
        clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
        clap_process_t p{};
        // steady_time is the sum of frames this Host has processed so far, starting at 0.
        p.steady_time = steady;
        p.frames_count = frames;
        clap_event_transport_t transport{};
        if (transportTempo > 0.0)
        {
            transport.header = {sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
            // beats is the position at the block's start, in CLAP's fixed-point beat time. It then
            // advances by frames × tempo / (60 × rate): 512 frames at 120 BPM and 48000 Hz add
            // 61440 / 2880000 ≈ 0.0213 beats.
            transport.song_pos_beats = (clap_beattime)std::llround (beats * (double)CLAP_BEATTIME_FACTOR);
            transport.tempo = transportTempo;
            beats += frames * transportTempo / (60.0 * sampleRate);
        }
        p.transport = transportTempo > 0.0 ? &transport : nullptr;
        p.audio_inputs = nullptr;
        p.audio_outputs = &output;
        p.audio_inputs_count = 0;
        p.audio_outputs_count = 1;
        p.in_events = &in.clap;
        p.out_events = &out.clap;
        // audio holds this thread's id only during process, so the thread check answers
        // is_audio_thread true only inside the call.
        audio = std::this_thread::get_id();
        if (aroundProcess)
            aroundProcess (true);
        lastStatus = plugin->process (plugin, &p);
        if (aroundProcess)
            aroundProcess (false);
        audio = {};
        steady += frames;
        received.insert (received.end(), out.events.begin(), out.events.end());
    }

    // numSamples of stereo in blocks of blockSize, each event at its sample from the start.
    std::vector<float> render (std::uint32_t blockSize, std::uint32_t numSamples, const std::vector<Event>& events)
    {
        std::vector<float> left (numSamples), right (numSamples), interleaved;
        for (std::uint32_t start = 0; start < numSamples; start += blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 256 give 256, 256, 256 and
            // 232.
            const auto n = std::min (blockSize, numSamples - start);
            std::vector<Event> block;
            // Each event goes to the block holding its sample, with its time made relative to that
            // block. Events at or past numSamples are dropped, and the order within a block is the
            // order given.
            for (auto e : events)
                if (e.header.time >= start && e.header.time < start + n)
                {
                    e.header.time -= start;
                    block.push_back (e);
                }
            process (left.data() + start, right.data() + start, n, block);
        }
        // Interleaved as left, right, left, right, twice numSamples long.
        for (std::uint32_t i = 0; i < numSamples; ++i)
        {
            interleaved.push_back (left[i]);
            interleaved.push_back (right[i]);
        }
        return interleaved;
    }

    // Host-side calls of the extensions
    std::vector<Event> flush (const std::vector<Event>& events)
    {
        InputEvents in{events};
        OutputEvents out;
        // Runs the plug-in's params flush on the calling thread. The returned events do not go
        // into received.
        params()->flush (plugin, &in.clap, &out.clap);
        return out.events;
    }

    double value (clap_id id) const
    {
        // v starts at -1 and is returned as it stands if get_value leaves it unwritten.
        double v = -1.0;
        params()->get_value (plugin, id, &v);
        return v;
    }

    // The id of the parameter with that name, or CLAP_INVALID_ID.
    clap_id idOf (const std::string& name) const
    {
        // Walks every parameter in order and returns the first whose name matches exactly.
        for (std::uint32_t i = 0; i < params()->count (plugin); ++i)
        {
            clap_param_info_t info{};
            if (params()->get_info (plugin, i, &info) && name == info.name)
                return info.id;
        }
        return CLAP_INVALID_ID;
    }

    // Calls the plug-in's timers for `ticks` periods, as a host's main loop does.
    void runTimers (int ticks)
    {
        const auto* t = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        for (int i = 0; i < ticks; ++i)
        {
            // Every registered timer fires on each tick, then the thread sleeps 10 ms, whatever
            // period the plug-in asked for. So 50 ticks take at least half a second.
            for (auto id : timers)
                t->on_timer (plugin, id);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    const clap_plugin_t* plugin = nullptr;
    // When above 0, every block carries a playing transport at this tempo, from beat 0.
    double transportTempo = 0.0;
    // The transport position in beats for the next block. It only moves while transportTempo is
    // above 0.
    double beats = 0.0;
    // Output events from every process call, in order. This class never clears it.
    std::vector<Event> received;
    // Ids of the timers registered now; runTimers fires each of them.
    std::vector<clap_id> timers;
    // Called just before (true) and after (false) the plug-in's process.
    std::function<void (bool)> aroundProcess;
    // How many times the plug-in asked for a parameter rescan, a params flush or a GUI resize.
    int rescans = 0, flushRequests = 0, resizeRequests = 0;
    // Set by request_callback. Nothing here calls the plug-in's on_main_thread or clears the flag.
    bool callbackRequested = false;
    // Stays an error until the first process call returns.
    clap_process_status lastStatus = CLAP_PROCESS_ERROR;
    double sampleRate = 48000.0;
    std::uint32_t maxBlock = 512;

private:
    static Host& self (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    const void* extension (const char* name)
    {
        // The tables are static and shared by every Host; each callback reaches its own Host
        // through host_data. A clear request is accepted and does nothing.
        static const clap_host_params_t params{[] (const clap_host_t* h, clap_param_rescan_flags)
                                               { ++self (h).rescans; },
                                               [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                               [] (const clap_host_t* h) { ++self (h).flushRequests; }};
        static const clap_host_state_t state{[] (const clap_host_t*) {}};
        // An id is the count of timers held plus one, so the first is 1 and the second 2. The
        // period asked for is not kept.
        static const clap_host_timer_support_t timerSupport{[] (const clap_host_t* h, std::uint32_t, clap_id* id)
                                                            {
                                                                *id = (clap_id)self (h).timers.size() + 1;
                                                                self (h).timers.push_back (*id);
                                                                return true;
                                                            },
                                                            [] (const clap_host_t* h, clap_id id)
                                                            {
                                                                auto& t = self (h).timers;
                                                                t.erase (std::remove (t.begin(), t.end(), id), t.end());
                                                                return true;
                                                            }};
        // main is the thread that built the Host, and audio is set only during process.
        static const clap_host_thread_check_t threads{
            [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).main; },
            [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).audio; }};
        // A resize request is counted and granted. Both show and hide report false; the other gui
        // requests do nothing.
        static const clap_host_gui_t gui{[] (const clap_host_t*) {},
                                         [] (const clap_host_t* h, std::uint32_t, std::uint32_t)
                                         {
                                             ++self (h).resizeRequests;
                                             return true;
                                         },
                                         [] (const clap_host_t*) { return false; },
                                         [] (const clap_host_t*) { return false; }, [] (const clap_host_t*, bool) {}};
        const std::string wanted (name);
        if (wanted == CLAP_EXT_PARAMS)
            return &params;
        if (wanted == CLAP_EXT_STATE)
            return &state;
        if (wanted == CLAP_EXT_TIMER_SUPPORT)
            return &timerSupport;
        if (wanted == CLAP_EXT_THREAD_CHECK)
            return &threads;
        if (wanted == CLAP_EXT_GUI)
            return &gui;
        // Any other id, such as latency or audio ports, gets nullptr, which tells the plug-in this
        // host lacks it.
        return nullptr;
    }

    // Name, vendor, url and version. The four callbacks are filled in by the constructor.
    clap_host_t host{CLAP_VERSION_INIT, nullptr, "KAVELUNE test host", "Kavelune Audio", "", "1", nullptr, nullptr,
                     nullptr,           nullptr};
    std::thread::id main = std::this_thread::get_id();
    std::thread::id audio;
    bool active = false;
    std::int64_t steady = 0;
};

// Streams that move at most `step` bytes per call, as a host's may.
struct Sink
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t step = 1;
    clap_ostream_t clap{this,
                        [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                        {
                            auto& self = *static_cast<Sink*> (s->ctx);
                            // Takes at most step bytes per call and reports how many, so writing
                            // 10 bytes with step 1 takes ten calls.
                            const auto n = std::min (size, self.step);
                            const auto* b = static_cast<const std::uint8_t*> (data);
                            self.bytes.insert (self.bytes.end(), b, b + n);
                            return (std::int64_t)n;
                        }};
};

struct Source
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t step = 1;
    std::size_t at = 0;
    bool failing = false;
    clap_istream_t clap{this,
                        [] (const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t
                        {
                            auto& self = *static_cast<Source*> (s->ctx);
                            // With failing set, every read reports an error.
                            if (self.failing)
                                return -1;
                            // At most step bytes and never more than remain. At the end it returns
                            // 0, which marks the end of the data.
                            const auto n = std::min<std::uint64_t> ({size, self.step, self.bytes.size() - self.at});
                            std::memcpy (data, self.bytes.data() + self.at, n);
                            self.at += n;
                            return (std::int64_t)n;
                        }};
};
} // namespace claphost
