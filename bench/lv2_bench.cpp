// A small LV2 host that measures any instrument plug-in the same way: 48 kHz, blocks of 256, N notes held from
// the first block (velocity 100, 48 + 3 i), for a given length of audio. It prints the realtime factor: seconds of
// audio per second of this thread's CPU time.
//
//     kav_lv2_bench URI [--preset LABEL] [--notes N] [--seconds S]
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// Used three ways: to instantiate the plug-in, in the options it is offered, and to turn --seconds
// into a count of blocks.
constexpr double sampleRate = 48000.0;
// Every run is exactly this many frames, and the host offers it as the minimum, maximum and
// nominal block length, backed by boundedBlockLength.
constexpr uint32_t blockSize = 256;
// Bytes in each atom port's buffer, header included. Before each run an output's size is set to
// this less the atom header, so the plug-in knows how much it may write.
constexpr size_t atomCapacity = 1 << 16;
// Also the upper bound that --notes is checked against.
constexpr int maxNotes = 26; // 48 + 3 i stays a MIDI note

// The URID table. A URI's URID is its index here plus one, so 0 is never handed out. Entries are
// never removed, so a URID stays valid for the whole run.
std::vector<std::string> uris;

// Linear search first, then an append, so mapping the same URI twice gives the same URID: the
// first URI mapped gets 1, the second 2. The handle is ignored, which lets main call this directly
// with null.
LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID)(i + 1);
    uris.emplace_back (uri);
    return (LV2_URID)uris.size();
}

// The inverse of mapUri. A URID of 0, or one never handed out, gives null.
const char* unmapUri (LV2_URID_Unmap_Handle, LV2_URID urid)
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// The worker runs in place: a request is worked at once, its responses are handed back after the block.
struct Worker
{
    // Null when the plug-in has no worker interface. Then scheduleWork refuses every request and
    // finishWork does nothing.
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    // Copies of each response, since the data passed to respond is copied here at once. They wait
    // until finishWork hands them back.
    std::vector<std::vector<char>> responses;
};

// Called from inside the plug-in's work() during its run. It only queues, so work_response is
// never entered in the middle of a run.
LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
{
    auto* w = static_cast<Worker*> (h);
    const char* bytes = static_cast<const char*> (data);
    w->responses.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// Rather than passing the request to another thread, this calls the plug-in's work() at once on
// the running thread, so the work's cost falls inside the measured CPU time.
LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
{
    auto* w = static_cast<Worker*> (h);
    if (w->iface == nullptr || w->iface->work == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    return w->iface->work (w->handle, respond, w, size, data);
}

// Must follow each run. It delivers the queued responses in the order they came, clears the queue,
// and then calls end_run if the plug-in has one, even when there were no responses.
void finishWork (Worker& w)
{
    if (w.iface == nullptr)
        return;
    for (auto& r : w.responses)
        if (w.iface->work_response != nullptr)
            w.iface->work_response (w.handle, (uint32_t)r.size(), r.data());
    w.responses.clear();
    if (w.iface->end_run != nullptr)
        w.iface->end_run (w.handle);
}

// A number from lo to hi, or a refusal that names the option.
bool parseNumber (const char* option, const char* text, double lo, double hi, double& out)
{
    char* end = nullptr;
    const double v = std::strtod (text, &end);
    // Refuses empty text (end == text), trailing characters such as "5x", infinities, NaN and
    // anything outside [lo, hi]. For example, "--notes 30" fails against hi = 26.
    if (end == text || *end != '\0' || !std::isfinite (v) || v < lo || v > hi)
    {
        std::fprintf (stderr, "kav_lv2_bench: %s wants a number from %g to %g, not \"%s\"\n", option, lo, hi, text);
        return false;
    }
    out = v;
    return true;
}

// The CPU time of the calling thread only: work the plug-in does on threads of its own is not
// counted, and neither is time spent waiting.
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Passed to lilv_state_restore. A preset's port values are reported and dropped, so only the state
// the plug-in restores itself takes effect.
void setPortValue (const char* symbol, void*, const void*, uint32_t, uint32_t)
{
    std::fprintf (stderr, "kav_lv2_bench: the preset's value for port \"%s\" is not applied\n", symbol);
}

// The plug-in's preset with this label, or null.
LilvState* presetNamed (LilvWorld* world, const LilvPlugin* plugin, LV2_URID_Map* map, const char* label)
{
    // Walks every preset related to the plug-in. The first one whose rdfs:label equals label
    // exactly (case counts) wins, and the caller frees the state that is returned.
    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNode* rdfsLabel = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
    LilvState* found = nullptr;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // A preset's data may live in its own file. Until that resource is loaded, its label
        // cannot be found in the world.
        lilv_world_load_resource (world, preset);
        LilvNode* name = lilv_world_get (world, preset, rdfsLabel, nullptr);
        const bool match = name != nullptr && std::strcmp (lilv_node_as_string (name), label) == 0;
        lilv_node_free (name);
        if (match)
        {
            found = lilv_state_new_from_world (world, map, preset);
            break;
        }
    }
    lilv_nodes_free (presets);
    lilv_node_free (rdfsLabel);
    lilv_node_free (presetClass);
    return found;
}

// Aligned so that the sequence header, and each event padded to 8 bytes after it, starts at an
// aligned address.
struct alignas (16) AtomBuffer
{
    uint8_t bytes[atomCapacity];
    LV2_Atom_Sequence* seq() { return reinterpret_cast<LV2_Atom_Sequence*> (bytes); }
};

// Makes an empty sequence. atom.size counts only the body header (unit and pad), so the first
// event goes right after it; unit 0 means event times are in frames.
void clearSequence (AtomBuffer& b, LV2_URID sequenceType)
{
    b.seq()->atom.size = sizeof (LV2_Atom_Sequence_Body);
    b.seq()->atom.type = sequenceType;
    b.seq()->body.unit = 0;
    b.seq()->body.pad = 0;
}

// Appends a note-on for channel 1 at frame 0 with velocity 100.
void addNoteOn (AtomBuffer& b, LV2_URID midiType, uint8_t note)
{
    auto* seq = b.seq();
    // Events follow the sequence's header; its size counts the body's header already.
    auto* ev = reinterpret_cast<LV2_Atom_Event*> (b.bytes + sizeof (LV2_Atom) + seq->atom.size);
    ev->time.frames = 0;
    ev->body.size = 3;
    ev->body.type = midiType;
    auto* msg = reinterpret_cast<uint8_t*> (ev + 1);
    msg[0] = 0x90;
    msg[1] = note;
    msg[2] = 100;
    // The event header (16 bytes) plus 3 MIDI bytes is 19, padded to 24. So the next event starts
    // 8-byte aligned, and 26 notes take 624 bytes.
    seq->atom.size += (uint32_t)lv2_atom_pad_size (sizeof (LV2_Atom_Event) + 3);
}
} // namespace

int main (int argc, char** argv)
{
    // The URI must come first; a leading '-' means an option stood in its place.
    if (argc < 2 || argv[1][0] == '-')
    {
        std::fprintf (stderr, "usage: kav_lv2_bench URI [--preset LABEL] [--notes N] [--seconds S]\n");
        return 2;
    }
    const char* uri = argv[1];
    const char* presetLabel = nullptr;
    double notesValue = 1, seconds = 20;
    // Options come in pairs from argv[2] on, and a trailing option with no value is refused.
    for (int i = 2; i < argc; i += 2)
    {
        if (i + 1 >= argc)
        {
            std::fprintf (stderr, "kav_lv2_bench: %s wants a value\n", argv[i]);
            return 2;
        }
        if (std::strcmp (argv[i], "--preset") == 0)
            presetLabel = argv[i + 1];
        else if (std::strcmp (argv[i], "--notes") == 0)
        {
            if (!parseNumber ("--notes", argv[i + 1], 0, maxNotes, notesValue))
                return 2;
            // parseNumber would accept 2.5. A fraction is refused here so that the later cast to
            // int loses nothing.
            if (notesValue != std::floor (notesValue))
            {
                std::fprintf (stderr, "kav_lv2_bench: --notes wants a whole number, not \"%s\"\n", argv[i + 1]);
                return 2;
            }
        }
        else if (std::strcmp (argv[i], "--seconds") == 0)
        {
            if (!parseNumber ("--seconds", argv[i + 1], 0.01, 3600, seconds))
                return 2;
        }
        else
        {
            std::fprintf (stderr, "kav_lv2_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const int notes = (int)notesValue;
    // No display here: a plug-in that starts a Qt application (synthv1 does) gets one that draws nowhere.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);

    LilvWorld* world = lilv_world_new();
    // Loads every bundle on the LV2 search path, so the plug-in can be found by its URI alone.
    lilv_world_load_all (world);
    LilvNode* uriNode = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "kav_lv2_bench: no LV2 plug-in %s on LV2_PATH\n", uri);
        return 1;
    }
    // Names the library the URI resolved to. It goes to stderr so that stdout holds only the one
    // result line.
    std::fprintf (stderr, "kav_lv2_bench: %s\n", lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)));

    // Both handles are null because the callbacks use the single global table.
    LV2_URID_Map map{nullptr, mapUri};
    LV2_URID_Unmap unmap{nullptr, unmapUri};
    // Mapped before instantiation, so the host's own URIDs agree with those the plug-in gets for
    // the same URIs.
    const LV2_URID atomInt = mapUri (nullptr, LV2_ATOM__Int);
    const LV2_URID atomFloat = mapUri (nullptr, LV2_ATOM__Float);
    const LV2_URID atomSequence = mapUri (nullptr, LV2_ATOM__Sequence);
    const LV2_URID atomChunk = mapUri (nullptr, LV2_ATOM__Chunk);
    const LV2_URID midiEvent = mapUri (nullptr, LV2_MIDI__MidiEvent);

    // The options point at these two values, so they must outlive the instance.
    const int32_t block = (int32_t)blockSize;
    const float rate = (float)sampleRate;
    // The block length three ways, then the sample rate, each as an instance option. The all-zero
    // entry ends the list.
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &block},
        {LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &block},
        {LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt,
         &block},
        {LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

    Worker worker;
    LV2_Worker_Schedule schedule{&worker, scheduleWork};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)};
    // Carries no data; it promises that run sizes stay between the minimum and maximum block
    // lengths offered.
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
    // Null-terminated. The same list goes to lilv_state_restore, so a preset's state can map URIDs
    // too.
    const LV2_Feature* features[] = {&mapFeature,     &unmapFeature,    &optionsFeature,
                                     &boundedFeature, &scheduleFeature, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "kav_lv2_bench: %s would not instantiate\n", uri);
        return 1;
    }
    worker.handle = lilv_instance_get_handle (instance);
    // Null when the plug-in has no worker; scheduleWork and finishWork then fall back as described
    // above.
    worker.iface =
        static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Every port gets a buffer: audio and atom ports their own, control inputs their default.
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv writes NaN where a port has no such value, which is why the default is checked for NaN
    // below.
    std::vector<float> mins (numPorts), maxs (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    // Sized once and never resized, so the address of each element stays valid as that port's
    // buffer.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<float>> audio;
    std::vector<AtomBuffer*> atoms;
    std::vector<float*> outputs;
    AtomBuffer* midiIn = nullptr;
    std::vector<AtomBuffer*> atomOutputs;
    // Room for every port up front, so the outer vector does not reallocate while ports are being
    // connected.
    audio.reserve (numPorts);
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool input = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            audio.emplace_back (blockSize, 0.0f);
            lilv_instance_connect_port (instance, p, audio.back().data());
            if (!input)
                outputs.push_back (audio.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // A control input gets its default, or 0 when it has none.
            controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            // 64 KiB each on the heap; they are freed after the instance.
            atoms.push_back (new AtomBuffer);
            clearSequence (*atoms.back(), atomSequence);
            lilv_instance_connect_port (instance, p, atoms.back()->bytes);
            // The first atom input carries the MIDI. Any further atom inputs stay empty sequences
            // for the whole run.
            if (!input)
                atomOutputs.push_back (atoms.back());
            else if (midiIn == nullptr)
                midiIn = atoms.back();
        }
        else
            lilv_instance_connect_port (instance, p, nullptr);
    }
    if (midiIn == nullptr)
    {
        std::fprintf (stderr, "kav_lv2_bench: %s has no atom input for MIDI\n", uri);
        return 1;
    }

    if (presetLabel != nullptr)
    {
        LilvState* state = presetNamed (world, plugin, &map, presetLabel);
        if (state == nullptr)
        {
            std::fprintf (stderr, "kav_lv2_bench: %s has no preset \"%s\"\n", uri, presetLabel);
            return 1;
        }
        // The plug-in's own state is restored before activation. Its port values go through
        // setPortValue and are only reported.
        lilv_state_restore (state, instance, setPortValue, nullptr, 0, features);
        lilv_state_free (state);
    }

    lilv_instance_activate (instance);
    // For example, 20 s gives 20 · 48000 / 256 = 3750 blocks. Rounding to whole blocks can make
    // audio_s differ slightly from the length asked for.
    const long blocks = std::lround (seconds * sampleRate / blockSize);
    // The output's peak in the first and the last second shows the notes sound and hold; only those blocks are
    // looked at, so the check costs nothing beside a one-voice plug-in.
    const long second = (long)(sampleRate / blockSize);
    // second comes to 187 blocks (187.5 truncated), just under a second. With fewer than 374
    // blocks the two windows overlap, and a block in both counts only toward the first peak.
    float firstPeak = 0.0f, lastPeak = 0.0f;
    // Timing starts after instantiation, preset and activation, so only the runs and the worker
    // calls are counted.
    const double start = threadSeconds();
    for (long b = 0; b < blocks; ++b)
    {
        // Emptied before every block, so the note-ons go out once, in block 0, and later blocks
        // carry no events.
        clearSequence (*midiIn, atomSequence);
        if (b == 0)
            for (int n = 0; n < notes; ++n)
                addNoteOn (*midiIn, midiEvent, (uint8_t)(48 + 3 * n));
        for (auto* out : atomOutputs)
        {
            // For an output, atom.size is an input to the plug-in: the room it may write. The
            // Chunk type marks that room as empty. Both are reset before every run because the
            // plug-in overwrites them.
            out->seq()->atom.size = (uint32_t)(atomCapacity - sizeof (LV2_Atom));
            out->seq()->atom.type = atomChunk;
        }
        lilv_instance_run (instance, blockSize);
        // Responses from work done during this run are delivered before the next one.
        finishWork (worker);
        if (b < second || b >= blocks - second)
        {
            // Only audio outputs are looked at, and all of them feed one peak.
            float& peak = b < second ? firstPeak : lastPeak;
            for (const float* out : outputs)
                for (uint32_t s = 0; s < blockSize; ++s)
                    peak = std::fmax (peak, std::fabs (out[s]));
        }
    }
    const double cpu = threadSeconds() - start;
    lilv_instance_deactivate (instance);

    // For example, 3750 blocks are 20 s of audio; if they took 0.5 s of CPU, the line reads
    // "realtime 40.00".
    const double audioSeconds = (double)blocks * blockSize / sampleRate;
    std::printf ("realtime %.2f cpu_s %.4f audio_s %.2f first_second_peak %.3g last_second_peak %.3g\n",
                 audioSeconds / cpu, cpu, audioSeconds, (double)firstPeak, (double)lastPeak);

    // The instance goes first, since its ports still point into the atom buffers and it was made
    // from the world.
    lilv_instance_free (instance);
    for (auto* a : atoms)
        delete a;
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);
    lilv_node_free (controlClass);
    lilv_node_free (audioClass);
    lilv_node_free (uriNode);
    lilv_world_free (world);
    return 0;
}
