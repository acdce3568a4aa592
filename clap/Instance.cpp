/*
 * Adapts a JUCE audio processor to CLAP. Host calls arrive through the clap_plugin_t table filled
 * in the constructor and through the static extension tables in extension, and each forwards to an
 * Instance method. process builds a play-head position from the transport, turns CLAP note and
 * MIDI events into a MIDI buffer, and splits the block at every parameter change. Changes made in
 * the processor or editor flow the other way: they go into the outbox and leave as output events
 * from process or flush, while HostValueScope keeps values that came from the host from echoing
 * back. init must come first, activate before process, and the host's timer drives the editor's
 * message loop.
 */
#include "Instance.h"
#include "StateFrame.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <pthread.h>

#include <cmath>
#include <cstring>

// Makes the processor; init takes ownership of it and fails if it gets null.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace kavclap
{
namespace
{
// The threads that hand a host value to the processor right now, so that its echo is not sent back as a change.
// Not thread_local: in a module loaded with dlopen the first use of that on a thread allocates, and the audio
// thread is one. A thread takes a free slot for as long as it applies values.
struct HostCallers
{
    // A value-initialised pthread_t marks a free slot. When all four are taken, a further scope
    // holds no slot and its thread is not found.
    std::array<std::atomic<pthread_t>, 4> slots{};

    // Scans every slot without locking.
    bool includesThisThread() const
    {
        const auto self = pthread_self();
        for (const auto& s : slots)
            if (pthread_equal (s.load(), self) != 0)
                return true;
        return false;
    }
};
HostCallers hostCallers;

class HostValueScope
{
public:
    // Claims the first free slot by compare-exchange, so two threads never take the same one. It
    // holds nothing if all slots are taken.
    HostValueScope()
    {
        for (auto& s : hostCallers.slots)
        {
            pthread_t none{};
            if (s.compare_exchange_strong (none, pthread_self()))
            {
                slot = &s;
                return;
            }
        }
    }
    // The slot is freed on leaving scope, so a thread is marked only while it applies values.
    ~HostValueScope()
    {
        if (slot != nullptr)
            slot->store (pthread_t{});
    }

private:
    std::atomic<pthread_t>* slot = nullptr;
};

// Room for a block's MIDI: every CLAP event becomes at most one short message (9 bytes in the buffer), and a note
// release for every key of a channel is the widest a single event spreads.
constexpr int midiBytes = 1 << 16;

// Reads the header as the event struct of its type. It is valid only once the caller has checked
// e.type, since every CLAP event begins with its header.
template <typename Event> const Event& as (const clap_event_header_t& e) { return reinterpret_cast<const Event&> (e); }

// Size 0 leaves no room even for a terminator, so nothing is written. Otherwise copyToUTF8 fits
// the text into size bytes, terminator included.
void copyText (char* target, std::uint32_t size, const juce::String& text)
{
    if (size == 0)
        return;
    text.copyToUTF8 (target, size);
}
} // namespace

// The same identifier gives the same ID in every session, so a host's automation stays attached to
// its parameter.
clap_id parameterId (const juce::String& identifier)
{
    // As the framework's VST3 client numbers parameters, with the top bit cleared for hosts that read it as a sign.
    return (clap_id)identifier.hashCode() & 0x7fffffffu;
}

// The window the host embeds: the editor, scaled by the host's factor, inside a component that tells the host when
// the editor's own corner resizes it.
class Instance::Window : public juce::Component
{
public:
    // Takes ownership of the editor and sizes itself to it at once.
    Window (Instance& owner, juce::AudioProcessorEditor* e) : instance (owner), editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        fit();
    }

    ~Window() override
    {
        // The editor tells the processor it goes, so the processor can make another.
        editor.reset();
    }

    juce::AudioProcessorEditor& content() { return *editor; }

    // Changing the editor's scale factor changes its bounds in the parent, so fit follows.
    void setScale (double s)
    {
        editor->setScaleFactor ((float)s);
        fit();
    }

    // Called when the editor resizes itself. While fit is running, its own moves and sizes are
    // ignored, so it does not re-enter.
    void childBoundsChanged (juce::Component*) override
    {
        if (!fitting)
            fit();
    }

private:
    void fit()
    {
        // Puts the editor at the origin and takes its bounds in the parent, scale included. Only a
        // real change resizes the window, and only a window on the desktop asks the host to
        // resize, and only when the host itself is not setting the size.
        const juce::ScopedValueSetter<bool> guard (fitting, true);
        editor->setTopLeftPosition (0, 0);
        const auto size = editor->getBoundsInParent();
        if (size.getWidth() != getWidth() || size.getHeight() != getHeight())
        {
            setSize (size.getWidth(), size.getHeight());
            if (isOnDesktop() && instance.hostGui != nullptr && !instance.settingSize)
                instance.hostGui->request_resize (instance.host, (std::uint32_t)getWidth(), (std::uint32_t)getHeight());
        }
    }

    Instance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool fitting = false;
};

// Fills the CLAP function table, with plugin_data pointing back at this instance. Nothing of the
// framework is made here; that waits for init.
Instance::Instance (const clap_host_t* h) : host (h)
{
    clapPlugin.desc = &descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
    // Deletes the Instance the factory made with new; nothing may touch it afterwards.
    clapPlugin.destroy = [] (const clap_plugin_t* p) { delete &of (p); };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
    { return of (p).activate (rate, minFrames, maxFrames); };
    clapPlugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
    // processing only steers askForFlush: while it is set, parameter changes leave with the block
    // instead of through a flush request.
    clapPlugin.start_processing = [] (const clap_plugin_t* p)
    {
        of (p).processing.store (true);
        return true;
    };
    clapPlugin.stop_processing = [] (const clap_plugin_t* p) { of (p).processing.store (false); };
    clapPlugin.reset = [] (const clap_plugin_t* p) { of (p).reset(); };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? of (p).process (*process) : CLAP_PROCESS_ERROR; };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return of (p).extension (id); };
    clapPlugin.on_main_thread = [] (const clap_plugin_t* p) { of (p).onMainThread(); };
}

// The window and its editor go before the processor they belong to, the timer is returned to the
// host, and the listener is removed before the processor is destroyed. The framework goes last.
Instance::~Instance()
{
    window.reset();
    if (timer != CLAP_INVALID_ID && hostTimers != nullptr)
        hostTimers->unregister_timer (host, timer);
    if (processor != nullptr)
        processor->removeListener (this);
    processor.reset();
    framework.reset();
}

// Without the host's thread-check extension every thread passes, so these asserts check only when
// the host can tell.
bool Instance::onMainThreadCheck() const { return hostThreads == nullptr || hostThreads->is_main_thread (host); }

bool Instance::onAudioThreadCheck() const { return hostThreads == nullptr || hostThreads->is_audio_thread (host); }

bool Instance::init()
{
    // Each host extension is null when the host lacks it, and every later use checks for that.
    const auto extensionOf = [this] (const char* id) { return host->get_extension (host, id); };
    hostParams = static_cast<const clap_host_params_t*> (extensionOf (CLAP_EXT_PARAMS));
    hostState = static_cast<const clap_host_state_t*> (extensionOf (CLAP_EXT_STATE));
    hostGui = static_cast<const clap_host_gui_t*> (extensionOf (CLAP_EXT_GUI));
    hostTimers = static_cast<const clap_host_timer_support_t*> (extensionOf (CLAP_EXT_TIMER_SUPPORT));
    hostThreads = static_cast<const clap_host_thread_check_t*> (extensionOf (CLAP_EXT_THREAD_CHECK));
    jassert (onMainThreadCheck());

    // The host's main thread becomes the framework's message thread; the host's timer drives its messages.
    framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    processor.reset (createPluginFilter());
    if (processor == nullptr)
        return false;
    // The processor's parameters must match the table one for one, in order and by ID. Any
    // mismatch fails init, so index i means the same parameter in parameters, ids and the table.
    const auto& table = kav::parameterTable();
    const auto& all = processor->getParameters();
    if ((std::size_t)all.size() != table.size())
        return false;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*> (all[(int)i]);
        if (parameters[i] == nullptr || parameters[i]->getParameterID() != juce::String (table[i].id))
            return false;
        ids[i] = parameterId (parameters[i]->getParameterID());
    }
    // The processor reads the transport from playHead, which process fills each block.
    processor->setPlayHead (&playHead);
    processor->addListener (this);

    // A 10 ms timer. If registering fails, timer stays invalid and createWindow refuses to make a
    // window.
    if (hostTimers != nullptr && hostTimers->register_timer != nullptr)
        if (!hostTimers->register_timer (host, 10, &timer))
            timer = CLAP_INVALID_ID;
    return true;
}

// The minimum frame count is not used. maxFrames is clamped to 1 … 1048576, so a host's 0 still
// prepares a block of 1.
bool Instance::activate (double rate, std::uint32_t, std::uint32_t maxFrames)
{
    jassert (onMainThreadCheck());
    if (!std::isfinite (rate) || rate <= 0.0)
        return false;
    sampleRate = rate;
    const int frames = (int)juce::jlimit<std::uint32_t> (1, 1u << 20, maxFrames);
    processor->setPlayConfigDetails (0, 2, rate, frames);
    processor->prepareToPlay (rate, frames);
    active = true;
    // The three MIDI buffers get their room here, on the main thread, so process never has to grow
    // them.
    midi.ensureSize (midiBytes);
    beforeSplit.ensureSize (midiBytes);
    afterSplit.ensureSize (midiBytes);
    return true;
}

void Instance::deactivate()
{
    jassert (onMainThreadCheck());
    active = false;
    processor->releaseResources();
}

void Instance::reset()
{
    // The next block starts with All Sound Off, which silences every voice at once.
    resetPending = true;
}

// A linear search over the parameter IDs. It returns -1 for an unknown ID, which applyHostValue
// ignores.
int Instance::indexOf (clap_id id) const
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return (int)i;
    return -1;
}

// Turns the host's plain value into 0 … 1, clamped, so a value past the range ends at 0 or 1. An
// unchanged value is skipped, so listeners hear nothing.
void Instance::applyHostValue (int index, double plain)
{
    if (index < 0 || !std::isfinite (plain))
        return;
    auto* p = parameters[(std::size_t)index];
    const float normalised = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 ((float)plain));
    if (p->getValue() == normalised)
        return;
    const HostValueScope fromTheHost;
    p->setValue (normalised);
    // Tells the listeners, this instance among them. The scope above makes
    // audioProcessorParameterChanged drop the echo.
    p->sendValueChangedMessageToListeners (normalised);
}

void Instance::handleEvent (const clap_event_header_t& e, int offset)
{
    // Keeps the buffer within what activate reserved: an event that would not fit is dropped, never allocated.
    const auto add = [this, offset] (std::uint8_t status, std::uint8_t a, std::uint8_t b, int bytes)
    {
        // A margin of 16 covers the 9 bytes of the next event. Once the buffer comes that close to
        // midiBytes, further events are dropped.
        if (midi.data.size() + 16 > midiBytes)
            return;
        const std::uint8_t message[] = {status, a, b};
        midi.addEvent (message, bytes, offset);
    };
    switch (e.type)
    {
    case CLAP_EVENT_NOTE_ON:
    {
        const auto& n = as<clap_event_note_t> (e);
        if (n.key < 0 || n.key > 127 || n.channel < 0 || n.channel > 15 || !std::isfinite (n.velocity))
            return;
        // A velocity that rounds to 0 would read as a release.
        const auto velocity = (std::uint8_t)juce::jlimit (1, 127, juce::roundToInt (n.velocity * 127.0));
        // The channel goes into the status's low nibble: channel 2 at velocity 0.5 becomes 0x92,
        // the key, then 64.
        add ((std::uint8_t) (0x90 | n.channel), (std::uint8_t)n.key, velocity, 3);
        break;
    }
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
    {
        // A choke releases like a note-off; -1 stands for every key or every channel.
        const auto& n = as<clap_event_note_t> (e);
        if (n.key < -1 || n.key > 127 || n.channel < -1 || n.channel > 15)
            return;
        // Key -1 on channel 3 sends 128 note-offs. -1 for both key and channel sends 2048, which
        // at 9 bytes each (18432) still fits in midiBytes.
        for (int channel = std::max (0, (int)n.channel); channel <= (n.channel < 0 ? 15 : n.channel); ++channel)
            for (int key = std::max (0, (int)n.key); key <= (n.key < 0 ? 127 : n.key); ++key)
                add ((std::uint8_t) (0x80 | channel), (std::uint8_t)key, 0, 3);
        break;
    }
    case CLAP_EVENT_MIDI:
    {
        const auto& m = as<clap_event_midi_t> (e);
        const std::uint8_t status = m.data[0];
        // Channel messages only, with well-formed data bytes; the instrument reads nothing else.
        if (status < 0x80 || status >= 0xF0)
            return;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
        // messages carry two.
        const int bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
        if (m.data[1] >= 0x80 || (bytes == 3 && m.data[2] >= 0x80))
            return;
        add (status, m.data[1], bytes == 3 ? m.data[2] : 0, bytes);
        break;
    }
    default:
        break;
    }
}

// Renders frames [from, to) of the output, with MIDI offsets relative to from, and empties the
// MIDI afterwards. A mono output makes a one-channel block, so the second pointer goes unread.
void Instance::render (const clap_audio_buffer_t& out, std::uint32_t from, std::uint32_t to)
{
    if (to <= from)
        return;
    float* channels[2] = {out.data32[0] + from, out.data32[out.channel_count > 1 ? 1 : 0] + from};
    block.setDataToReferTo (channels, out.channel_count > 1 ? 2 : 1, (int)(to - from));
    processor->processBlock (block, midi);
    midi.clear();
    // The host's position moves on with the samples rendered, for a block split at a parameter change.
    auto& position = playHead.position;
    if (position.getPpqPosition().hasValue() && position.getBpm().hasValue())
        position.setPpqPosition (*position.getPpqPosition() + (to - from) * *position.getBpm() / (60.0 * sampleRate));
    if (position.getTimeInSamples().hasValue())
        position.setTimeInSamples (*position.getTimeInSamples() + (juce::int64) (to - from));
}

clap_process_status Instance::process (const clap_process_t& p)
{
    jassert (onAudioThreadCheck());
    // The engine's buffers exist only once the host has activated the instance.
    if (!active || p.audio_outputs_count < 1 || p.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;
    const auto& out = p.audio_outputs[0];
    if (out.channel_count < 1 || out.data32 == nullptr)
        return CLAP_PROCESS_ERROR;
    for (std::uint32_t c = 0; c < out.channel_count; ++c)
        if (out.data32[c] == nullptr)
            return CLAP_PROCESS_ERROR;
    const std::uint32_t frames = p.frames_count;

    // Built fresh for each block, so a field the host's transport lacks stays unset rather than
    // stale.
    juce::AudioPlayHead::PositionInfo position;
    if (const auto* t = p.transport)
    {
        if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            position.setBpm (t->tempo);
        if ((t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
            position.setPpqPosition ((double)t->song_pos_beats / (double)CLAP_BEATTIME_FACTOR);
        position.setIsPlaying ((t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        position.setIsRecording ((t->flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        position.setIsLooping ((t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    }
    // A negative steady_time means the host has none, and the sample position stays unset.
    if (p.steady_time >= 0)
        position.setTimeInSamples (p.steady_time);
    playHead.position = position;

    midi.clear();
    // The reset's All Sound Off goes in first, at sample 0, ahead of any event of this block.
    if (resetPending)
    {
        const std::uint8_t allSoundOff[] = {0xB0, 120, 0};
        midi.addEvent (allSoundOff, 3, 0);
        resetPending = false;
    }
    std::uint32_t from = 0;
    const auto* in = p.in_events;
    const std::uint32_t count = in != nullptr ? in->size (in) : 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* e = in->get (in, i);
        if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // Events out of order or past the block are taken where the block stands.
        const std::uint32_t at = juce::jlimit (from, std::max (from, frames), e->time);
        if (e->type == CLAP_EVENT_PARAM_VALUE)
        {
            // A parameter change splits the block, so that it sounds from its own sample. MIDI that came before it
            // in the list at that same sample sounds after the split, at its own sample too.
            if (at > from)
            {
                // Sorted into buffers reserved in activate: removing a range would shrink the block's buffer.
                const int split = (int)(at - from);
                // For example, from 0 and at 128: MIDI at 40 renders now, while MIDI at 128 or 200
                // moves to 0 or 72 in the remainder.
                beforeSplit.clear();
                afterSplit.clear();
                for (const auto m : midi)
                    if (m.samplePosition < split)
                        beforeSplit.addEvent (m.data, m.numBytes, m.samplePosition);
                    else
                        afterSplit.addEvent (m.data, m.numBytes, m.samplePosition - split);
                // render empties midi after using the earlier events; swapping again brings in the
                // later ones. Each buffer keeps the room reserved in activate.
                midi.swapWith (beforeSplit);
                render (out, from, at);
                midi.swapWith (afterSplit);
            }
            from = at;
            const auto& change = as<clap_event_param_value_t> (*e);
            // Applied after the samples before it are rendered, so the new value sounds from at
            // onward.
            applyHostValue (indexOf (change.param_id), change.value);
        }
        else
            handleEvent (*e, (int)std::min (at - from, frames > from ? frames - from - 1 : 0));
    }
    // Renders from the last split to the end; with no parameter change, that is the whole block.
    render (out, from, frames);
    midi.clear();
    // Channels beyond two get silence, since the processor writes only two.
    for (std::uint32_t c = 2; c < out.channel_count; ++c)
        std::fill (out.data32[c], out.data32[c] + frames, 0.0f);

    // Changes from the editor leave together with this block.
    sendOutgoing (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

// Drains the outbox through take and turns each entry into a CLAP event for ids[i]. The -1 for
// note, port, channel and key marks the value as global.
void Instance::sendOutgoing (const clap_output_events_t* out)
{
    if (out == nullptr)
        return;
    outbox.take (
        [&] (std::size_t i, Outbox<kav::numParameters>::Kind kind, double plain)
        {
            if (kind == Outbox<kav::numParameters>::Kind::value)
            {
                clap_event_param_value_t v{};
                v.header = {sizeof (v), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                v.param_id = ids[i];
                v.note_id = -1;
                v.port_index = -1;
                v.channel = -1;
                v.key = -1;
                v.value = plain;
                out->try_push (out, &v.header);
            }
            else
            {
                clap_event_param_gesture_t g{};
                const auto type = kind == Outbox<kav::numParameters>::Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                                  : CLAP_EVENT_PARAM_GESTURE_END;
                g.header = {sizeof (g), 0, CLAP_CORE_EVENT_SPACE_ID, (std::uint16_t)type, 0};
                g.param_id = ids[i];
                out->try_push (out, &g.header);
            }
        });
}

// Outside process the host delivers values here. Only parameter values are read, and then pending
// outgoing changes are sent.
void Instance::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    const std::uint32_t count = in != nullptr ? in->size (in) : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const auto* e = in->get (in, i);
            e != nullptr && e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto& change = as<clap_event_param_value_t> (*e);
            applyHostValue (indexOf (change.param_id), change.value);
        }
    sendOutgoing (out);
}

// index follows the table order that init checked. Choices, switches and integers report as
// stepped, min and max are the plain range ends, and the default is converted from normalised to
// plain.
bool Instance::parameterInfo (std::uint32_t index, clap_param_info_t& info) const
{
    if (index >= parameters.size())
        return false;
    const auto* p = parameters[index];
    const auto& spec = kav::parameterTable()[index];
    info = {};
    info.id = ids[index];
    info.flags = 0;
    if (spec.kind != kav::ParameterKind::floating)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (p->isAutomatable())
        info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    info.cookie = nullptr;
    copyText (info.name, CLAP_NAME_SIZE, p->getName (CLAP_NAME_SIZE - 1));
    copyText (info.module, CLAP_PATH_SIZE, {});
    const auto& range = p->getNormalisableRange();
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = p->convertFrom0to1 (p->getDefaultValue());
    return true;
}

bool Instance::parameterValue (clap_id id, double& value) const
{
    const int i = indexOf (id);
    if (i < 0)
        return false;
    const auto* p = parameters[(std::size_t)i];
    value = p->convertFrom0to1 (p->getValue());
    return true;
}

// The plain value is made normalised and clamped, and the parameter's own text is used, kept to
// size - 1 characters.
bool Instance::valueToText (clap_id id, double value, char* text, std::uint32_t size) const
{
    const int i = indexOf (id);
    if (i < 0 || text == nullptr || size == 0 || !std::isfinite (value))
        return false;
    const auto* p = parameters[(std::size_t)i];
    copyText (text, size, p->getText (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 ((float)value)), (int)size - 1));
    return true;
}

// Choices and switches must match one of their step texts, ignoring case. Step s of n maps to s /
// (n - 1), so step 1 of 3 is 0.5. Numbers go through getValueForText, and the result is clamped
// and turned back into a plain value.
bool Instance::textToValue (clap_id id, const char* text, double& value) const
{
    const int i = indexOf (id);
    if (i < 0 || text == nullptr)
        return false;
    const auto* p = parameters[(std::size_t)i];
    const auto typed = juce::String::fromUTF8 (text).trim();
    if (typed.isEmpty())
        return false;
    if (kav::parameterTable()[(std::size_t)i].kind != kav::ParameterKind::floating &&
        kav::parameterTable()[(std::size_t)i].kind != kav::ParameterKind::integer)
    {
        // A choice or a switch: one of the texts it shows.
        const auto steps = p->getNumSteps();
        for (int s = 0; s < steps; ++s)
        {
            const float normalised = steps > 1 ? (float)s / (float)(steps - 1) : 0.0f;
            if (p->getText (normalised, 1024).equalsIgnoreCase (typed))
            {
                value = p->convertFrom0to1 (normalised);
                return true;
            }
        }
        return false;
    }
    // "12 Hz" fails here, while "1e3" and "-0.5" pass.
    if (!typed.containsOnly ("0123456789.-+eE") || !std::isfinite (typed.getDoubleValue()))
        return false;
    value = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValueForText (typed)));
    return true;
}

// Refuses an empty state or one over the frame's limit. The frame wraps the processor's blob
// before writing.
bool Instance::save (const clap_ostream_t& stream)
{
    jassert (onMainThreadCheck());
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    if (blob.getSize() == 0 || blob.getSize() > frame::maxBlobBytes)
        return false;
    const auto bytes = frame::wrap (blob.getData(), blob.getSize());
    // A host's stream may take fewer bytes than offered.
    for (std::size_t written = 0; written < bytes.size();)
    {
        const auto n = stream.write (&stream, bytes.data() + written, bytes.size() - written);
        // A write of 0 or an error fails the save, so a stream that stalls cannot keep the loop
        // going.
        if (n <= 0)
            return false;
        written += (std::size_t)n;
    }
    return true;
}

bool Instance::load (const clap_istream_t& stream)
{
    jassert (onMainThreadCheck());
    // A host's stream may give fewer bytes than asked; read on until the frame says the state is complete.
    std::vector<std::uint8_t> in;
    // frame::wanted gives how many more bytes to ask for. Reading stops when it says none, when
    // judge no longer asks for more, or at the end of the stream.
    for (auto want = frame::wanted (in); want > 0; want = frame::wanted (in))
    {
        if (in.size() >= frame::headerBytes && frame::judge (in, false) != frame::Verdict::needMore)
            break;
        const auto had = in.size();
        in.resize (had + want);
        const auto n = stream.read (&stream, in.data() + had, want);
        if (n < 0)
            return false;
        // The buffer grows by want for the read and is cut back to what arrived; a count above
        // want is capped at want.
        in.resize (had + (std::size_t)std::min<std::int64_t> (n, (std::int64_t)want));
        if (n == 0)
            break;
    }
    // judge with true is the verdict on the whole frame. Anything but good leaves the processor's
    // state untouched.
    if (frame::judge (in, true) != frame::Verdict::good)
        return false;
    {
        // Restoring the state sets parameters; the scope keeps those changes from being sent back
        // to the host.
        const HostValueScope fromTheHost;
        processor->setStateInformation (in.data() + frame::headerBytes, (int)(in.size() - frame::headerBytes));
    }
    // The host re-reads every value instead of hearing each change.
    if (hostParams != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

bool Instance::createWindow (const char* api, bool floating)
{
    jassert (onMainThreadCheck());
    // Without the host's timer the framework's messages would never be dispatched, and the window would not draw.
    if (api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || floating || window != nullptr ||
        timer == CLAP_INVALID_ID)
        return false;
    // Window takes ownership of the editor this returns.
    auto* editor = processor->createEditorIfNeeded();
    if (editor == nullptr)
        return false;
    window = std::make_unique<Window> (*this, editor);
    // Applies any scale the host set before the window existed.
    window->setScale (scale);
    return true;
}

void Instance::destroyWindow()
{
    jassert (onMainThreadCheck());
    window.reset();
}

// Accepts 0.25 to 8 times. The value is kept for a later window too, and settingSize stops the
// window's resize from asking the host again.
bool Instance::setScale (double s)
{
    if (!std::isfinite (s) || s < 0.25 || s > 8.0)
        return false;
    scale = s;
    if (window != nullptr)
    {
        const juce::ScopedValueSetter<bool> quiet (settingSize, true);
        window->setScale (s);
    }
    return true;
}

bool Instance::windowSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (window == nullptr)
        return false;
    width = (std::uint32_t)window->getWidth();
    height = (std::uint32_t)window->getHeight();
    return true;
}

// Without a constrainer, the host's size passes unchanged. For example, at scale 1.5 a width of
// 1000 becomes 1000 / 1.5 = 666.67, floors to 666 within the limits, and 666 · 1.5 = 999 goes
// back; the 1e-6 keeps 999 / 1.5 from flooring to 665.
bool Instance::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (window == nullptr)
        return false;
    if (auto* limits = window->content().getConstrainer())
    {
        const auto fit = [this] (std::uint32_t pixels, int low, int high)
        {
            // Whole units of the editor's own, so that the size set is the size the window then reports.
            const double logical = juce::jlimit ((double)low, (double)high, std::floor (pixels / scale + 1.0e-6));
            return (std::uint32_t)std::ceil (logical * scale - 1.0e-6);
        };
        width = fit (width, limits->getMinimumWidth(), limits->getMaximumWidth());
        height = fit (height, limits->getMinimumHeight(), limits->getMaximumHeight());
    }
    return true;
}

// Sizes the editor in its own units, and the Window follows through childBoundsChanged.
// settingSize stops that from asking the host to resize back.
bool Instance::setSize (std::uint32_t width, std::uint32_t height)
{
    if (window == nullptr)
        return false;
    adjustSize (width, height);
    const juce::ScopedValueSetter<bool> quiet (settingSize, true);
    window->content().setSize (juce::roundToInt (width / scale), juce::roundToInt (height / scale));
    return true;
}

bool Instance::setParent (const clap_window_t& parent)
{
    jassert (onMainThreadCheck());
    if (window == nullptr || parent.x11 == 0)
        return false;
    // Embeds the window as a child of the host's X11 window, given by its ID.
    window->addToDesktop (0, (void*)(std::uintptr_t)parent.x11);
    window->setVisible (true);
    return true;
}

bool Instance::showWindow (bool show)
{
    if (window == nullptr)
        return false;
    window->setVisible (show);
    return true;
}

void Instance::dispatchMessages()
{
    // What the framework's own loop does: serve each of its file descriptors (the display connection, the
    // message queue) that has something to read.
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        pollfd ready{fd, POLLIN, 0};
        // A timeout of 0 never waits, so a timer tick returns at once when nothing is pending.
        if (poll (&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }
}

void Instance::onTimer (clap_id id)
{
    jassert (onMainThreadCheck());
    if (id == timer)
        dispatchMessages();
}

// exchange clears the flag as it reads it, so one mark_dirty answers every change since the last
// callback.
void Instance::onMainThread()
{
    if (stateChanged.exchange (false) && hostState != nullptr)
        hostState->mark_dirty (host);
}

bool Instance::fromHost() const { return hostCallers.includesThisThread(); }

// While processing, process sends the outbox itself; otherwise the host is asked to call flush.
void Instance::askForFlush()
{
    if (!processing.load() && hostParams != nullptr)
        hostParams->request_flush (host);
}

// A change the host made is dropped so it does not echo back. Any other goes to the outbox as a
// plain value.
void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (fromHost() || index < 0 || index >= (int)parameters.size())
        return;
    outbox.value ((std::size_t)index, parameters[(std::size_t)index]->convertFrom0to1 (value));
    askForFlush();
}

void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (fromHost() || index < 0 || index >= (int)parameters.size())
        return;
    outbox.begin ((std::size_t)index);
    askForFlush();
}

void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (fromHost() || index < 0 || index >= (int)parameters.size())
        return;
    outbox.end ((std::size_t)index);
    askForFlush();
}

void Instance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Learned controllers and tunings live in the state but in no parameter: the host hears that its copy is old.
    if (details.nonParameterStateChanged || details.programChanged)
    {
        stateChanged.store (true);
        // The host then calls on_main_thread, where mark_dirty goes out.
        host->request_callback (host);
    }
}

// The tables are static, and each entry takes the plugin pointer the host passes, so one table
// serves every instance.
const void* Instance::extension (const char* name) const
{
    // One stereo main output and no audio input.
    static const clap_plugin_audio_ports_t audioPorts{
        [] (const clap_plugin_t*, bool input) -> std::uint32_t { return input ? 0 : 1; },
        [] (const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info)
        {
            if (input || index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            copyText (info->name, CLAP_NAME_SIZE, "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            info->in_place_pair = CLAP_INVALID_ID;
            return true;
        }};
    // One note input that takes CLAP notes and MIDI alike.
    static const clap_plugin_note_ports_t notePorts{
        [] (const clap_plugin_t*, bool input) -> std::uint32_t { return input ? 1 : 0; },
        [] (const clap_plugin_t*, std::uint32_t index, bool input, clap_note_port_info_t* info)
        {
            if (!input || index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
            copyText (info->name, CLAP_NAME_SIZE, "MIDI Input");
            return true;
        }};
    static const clap_plugin_params_t params{
        [] (const clap_plugin_t*) -> std::uint32_t { return kav::numParameters; },
        [] (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info)
        { return info != nullptr && of (p).parameterInfo (index, *info); },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        { return value != nullptr && of (p).parameterValue (id, *value); },
        [] (const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t size)
        { return of (p).valueToText (id, value, text, size); },
        [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
        { return value != nullptr && of (p).textToValue (id, text, *value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { of (p).flush (in, out); }};
    static const clap_plugin_state_t state{
        [] (const clap_plugin_t* p, const clap_ostream_t* s) { return s != nullptr && of (p).save (*s); },
        [] (const clap_plugin_t* p, const clap_istream_t* s) { return s != nullptr && of (p).load (*s); }};
    static const clap_plugin_latency_t latency{[] (const clap_plugin_t*) -> std::uint32_t { return 0; }};
    // Only embedded X11 windows are offered, and is_api_supported and get_preferred_api agree with
    // createWindow.
    static const clap_plugin_gui_t gui{
        [] (const clap_plugin_t*, const char* api, bool floating)
        { return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && !floating; },
        [] (const clap_plugin_t*, const char** api, bool* floating)
        {
            if (api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating) { return of (p).createWindow (api, floating); },
        [] (const clap_plugin_t* p) { of (p).destroyWindow(); },
        [] (const clap_plugin_t* p, double s) { return of (p).setScale (s); },
        [] (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h)
        { return w != nullptr && h != nullptr && of (p).windowSize (*w, *h); },
        [] (const clap_plugin_t* p) { return of (p).window != nullptr; },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        {
            // Resizable both ways, with no fixed aspect ratio.
            if (hints == nullptr || of (p).window == nullptr)
                return false;
            *hints = {true, true, false, 0, 0};
            return true;
        },
        [] (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h)
        { return w != nullptr && h != nullptr && of (p).adjustSize (*w, *h); },
        [] (const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) { return of (p).setSize (w, h); },
        [] (const clap_plugin_t* p, const clap_window_t* w) { return w != nullptr && of (p).setParent (*w); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return of (p).showWindow (true); },
        [] (const clap_plugin_t* p) { return of (p).showWindow (false); }};
    static const clap_plugin_timer_support_t timers{[] (const clap_plugin_t* p, clap_id t) { of (p).onTimer (t); }};

    if (name == nullptr)
        return nullptr;
    // Any other name returns null, which tells the host the plug-in lacks that extension.
    const std::pair<const char*, const void*> known[] = {
        {CLAP_EXT_AUDIO_PORTS, &audioPorts}, {CLAP_EXT_NOTE_PORTS, &notePorts},
        {CLAP_EXT_PARAMS, &params},          {CLAP_EXT_STATE, &state},
        {CLAP_EXT_LATENCY, &latency},        {CLAP_EXT_GUI, &gui},
        {CLAP_EXT_TIMER_SUPPORT, &timers}};
    for (const auto& [extensionName, table] : known)
        if (std::strcmp (name, extensionName) == 0)
            return table;
    return nullptr;
}
} // namespace kavclap
