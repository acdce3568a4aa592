// kavelune-render: plays KAVELUNE offline, through the same processor the plug-in uses, into a WAV file.

#include "genome/Presets.h"
#include "plugin/Plugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <cstdlib>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* usage = R"(usage: kavelune-render [options]

  --sound S         factory sound by number (0..95) or name, or a sound file (*.kavelune)
                    (default: "Neural Acid")
  --notes LIST      notes to play, comma-separated note:start:length[:velocity]: note 0..127, start 0..3600
                    and length above 0 up to 3600 seconds, velocity 0.004..1 (default 0.8)
                    (default: a short phrase)
  --midi FILE       play a standard MIDI file (at most 16 MB) instead of --notes
  --out FILE        the WAV file to write (default: kavelune.wav); a file there is replaced, anything else
                    there (a folder, a pipe, a device) is refused, and a link to a file replaces that file
  --rate HZ         sample rate, a whole number of hertz, 8000..192000 (default: 48000)
  --block N         block size in samples, 1..65536 (default: 512)
  --length SECONDS  length before the release tail, 0..3600 (default: until the last note ends, which must be
                    within 3600 seconds; notes after the length are not played)
  --tail SECONDS    release tail after that, 0..600 (default: 2)
  --bits 32|24      32-bit float or 24-bit integer samples (default: 32)
  --tempo BPM       pattern tempo for sounds with a held-note pattern, 70..220; without it a MIDI file's own
                    tempo, with its changes, drives the patterns from the file's start (as a DAW would play
                    the file), and a file without a tempo or --notes plays at the sound's own tempo
  --scale FILE      tune to a Scala scale (*.scl, at most 64 KB); without --kbm, middle C keeps its pitch and
                    the keys step through the scale one degree each
  --kbm FILE        lay the scale (or the standard twelve steps) out on the keys with a Scala keyboard mapping
                    (*.kbm, at most 64 KB)
  --save-sound FILE also save the rendered sound as a sound file
  --all DIR         render a short preview of every factory sound into DIR
  --jobs N          with --all, how many sounds render at once, 1..1024 (default: the number of cores)
  --version         the version
  --help            this text

Numbers are plain decimals (such as 2, 0.5 or 132.5). The WAV file is written while it renders, so a render of
an hour takes no more memory than one of a second; files beyond 4 GB are written as RF64. A WAV file appears
only once every byte of it is written: a full disk, or too little memory or too few threads for --jobs, ends
the run with a message and exit status 1, and the files already listed stay complete.
)";

// The longest phrase, before the release tail, and the longest tail.
constexpr double maxSeconds = 3600.0;
constexpr double maxTail = 600.0;

// A standard MIDI file this large would hold millions of events; the framework reads a file whole.
constexpr juce::int64 maxMidiFileBytes = 16 * 1024 * 1024;

struct Note
{
    int number;
    double start, length;
    float velocity;
};

struct Options
{
    juce::String sound = "Neural Acid";
    juce::String notes;
    juce::File midiFile;
    juce::File out{juce::File::getCurrentWorkingDirectory().getChildFile ("kavelune.wav")};
    double rate = 48000.0;
    int block = 512;
    std::optional<double> length;
    double tail = 2.0;
    int bits = 32;
    std::optional<float> tempo;
    juce::File scale, mapping;
    juce::File saveSound;
    juce::File allDir;
    int jobs = (int)std::max (1u, std::thread::hardware_concurrency());
};

struct Failure
{
    juce::String message;
};

[[noreturn]] void fail (const juce::String& message) { throw Failure{message}; }

// What an exception from the library or the system says, in words.
juce::String reason (const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*> (&e) != nullptr)
        return "out of memory";
    return e.what();
}

// The value of text that is a plain decimal (digits, at most one point, an optional minus) and nothing else;
// "nan", "inf", exponents and trailing text are not numbers here.
std::optional<double> decimal (const juce::String& text, bool whole = false)
{
    auto t = text.getCharPointer();
    if (*t == '-')
        ++t;
    int digits = 0, points = 0;
    for (; !t.isEmpty(); ++t)
    {
        if (t.isDigit())
            ++digits;
        else if (*t == '.' && !whole && points == 0)
            ++points;
        else
            return {};
    }
    if (digits == 0)
        return {};
    const double value = text.getDoubleValue();
    if (!std::isfinite (value))
        return {};
    return value;
}

// A decimal from min to max, or a refusal that names what was given.
double numberIn (const juce::String& what, const juce::String& text, double min, double max, bool whole = false)
{
    const auto value = decimal (text, whole);
    if (!value || *value < min || *value > max)
        fail (what + " takes " + (whole ? "a whole number" : "a number") + " from " + juce::String (min) + " to " +
              juce::String (max) + ", not \"" + text + "\"");
    return *value;
}

const std::vector<Note> defaultPhrase{{36, 0.0, 0.45, 0.9f}, {36, 0.5, 0.2, 0.7f},  {43, 0.75, 0.2, 0.8f},
                                      {48, 1.0, 0.45, 0.9f}, {46, 1.5, 0.45, 0.8f}, {39, 2.0, 0.9, 0.9f}};

std::vector<Note> parseNotes (const juce::String& text)
{
    std::vector<Note> notes;
    for (auto item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto fields = juce::StringArray::fromTokens (item.trim(), ":", "");
        if (fields.size() < 3 || fields.size() > 4)
            fail ("cannot read the note \"" + item + "\" (expected note:start:length[:velocity])");
        const auto what = "the note \"" + item.trim() + "\": its ";
        Note n{(int)numberIn (what + "note", fields[0], 0, 127, true),
               numberIn (what + "start", fields[1], 0, maxSeconds),
               numberIn (what + "length", fields[2], 0, maxSeconds),
               fields.size() == 4 ? (float)numberIn (what + "velocity", fields[3], 0, 1) : 0.8f};
        if (n.length <= 0.0)
            fail (what + "length must be above 0");
        // A MIDI velocity of 0 is a note-off.
        if (juce::MidiMessage::floatValueToMidiByte (n.velocity) == 0)
            fail (what + "velocity is too soft for MIDI: the softest is 0.004 (1 of 127)");
        notes.push_back (n);
    }
    if (notes.empty())
        fail ("no notes given");
    return notes;
}

// A tempo a MIDI file sets from a time on.
struct TempoChange
{
    double seconds, bpm;
};

// What is played: events as (seconds, message), and the MIDI file's tempo map (empty when the patterns keep the
// sound's own tempo: no file, a file without tempo, or --tempo given).
struct Score
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    std::vector<TempoChange> tempo;
};

// A file's tick times in seconds, and its tempo map, in time linear in the number of events: the framework's own
// conversion walks every tempo and time signature event for each event, and its tempo list inserts each track's
// events into the middle. The arithmetic is the framework's, step for step, so every time comes out the same.
class TickClock
{
public:
    explicit TickClock (const juce::MidiFile& file) : timeFormat (file.getTimeFormat())
    {
        // The points where the framework's conversion takes its sum up: tempo and time signature events, by tick,
        // where the last tempo event at a tick (in track order) sets the tempo from there.
        struct Point
        {
            double tick;
            std::optional<double> secondsPerQuarter;
        };
        std::vector<Point> points;
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* e : *file.getTrack (t))
                if (e->message.isTempoMetaEvent())
                    points.push_back ({e->message.getTimeStamp(), e->message.getTempoSecondsPerQuarterNote()});
        hasTempo = !points.empty();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* e : *file.getTrack (t))
                if (e->message.isTimeSignatureMetaEvent())
                    points.push_back ({e->message.getTimeStamp(), std::nullopt});
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.tick < b.tick; });

        const double tickLength = 1.0 / (timeFormat & 0x7fff);
        State state{0.0, 0.0, 0.5 * tickLength};
        for (size_t i = 0; i < points.size();)
        {
            const double tick = points[i].tick;
            states.push_back (state);
            ticks.push_back (tick);
            state.seconds += (tick - state.tick) * state.secondsPerTick;
            state.tick = tick;
            for (; i < points.size() && points[i].tick == tick; ++i)
                if (points[i].secondsPerQuarter)
                    state.secondsPerTick = tickLength * *points[i].secondsPerQuarter;
            if (timeFormat > 0 && hasTempo)
                tempo.push_back ({state.seconds, 60.0 / (state.secondsPerTick / tickLength)});
        }
        states.push_back (state);
    }

    double seconds (double tick) const
    {
        if (timeFormat < 0)
            return tick / (-(timeFormat >> 8) * (timeFormat & 0xff));
        if (timeFormat == 0)
            return tick;
        // The sum as it stands after every point before this tick.
        const auto& s = states[(size_t)(std::lower_bound (ticks.begin(), ticks.end(), tick) - ticks.begin())];
        return s.seconds + (tick - s.tick) * s.secondsPerTick;
    }

    // The tempo from each point on, from the start: empty for a file that sets no tempo or counts no beats.
    std::vector<TempoChange> tempoMap() const
    {
        if (tempo.empty())
            return {};
        std::vector<TempoChange> map{{0.0, 120.0}};
        map.insert (map.end(), tempo.begin(), tempo.end());
        return map;
    }

private:
    struct State
    {
        double tick, seconds, secondsPerTick;
    };
    const int timeFormat;
    bool hasTempo = false;
    std::vector<double> ticks;
    std::vector<State> states;
    std::vector<TempoChange> tempo;
};

// The notes or the MIDI file to play.
Score collectEvents (const Options& o)
{
    Score score;
    auto& events = score.events;
    if (o.midiFile != juce::File())
    {
        if (!o.midiFile.existsAsFile())
            fail ("MIDI file not found: " + o.midiFile.getFullPathName());
        if (o.midiFile.getSize() > maxMidiFileBytes)
            fail ("the MIDI file is larger than 16 MB: " + o.midiFile.getFullPathName());
        juce::FileInputStream stream (o.midiFile);
        juce::MidiFile file;
        // The framework's reader would also pair each note-on with its note-off, inserting the note-offs it
        // makes into the middle of its list, which takes time growing with the square of the events at one tick;
        // the same pairing is done below in one pass.
        if (!stream.openedOk() || !file.readFrom (stream, false))
            fail ("cannot read MIDI file: " + o.midiFile.getFullPathName());
        const TickClock clock (file);
        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            std::array<std::array<bool, 128>, 16> sounding{};
            for (const auto* e : *file.getTrack (t))
            {
                const auto& m = e->message;
                if (!(m.isNoteOnOrOff() || m.isController() || m.isPitchWheel() || m.isSysEx()))
                    continue;
                const double seconds = clock.seconds (m.getTimeStamp());
                if (!std::isfinite (seconds) || seconds < 0.0)
                    fail ("the MIDI file times an event at no playable time: " + o.midiFile.getFullPathName());
                if (m.isNoteOnOrOff())
                {
                    // A note-on of a key already on ends the earlier note just before it.
                    auto& on = sounding[(size_t)(m.getChannel() - 1)][(size_t)m.getNoteNumber()];
                    if (m.isNoteOn() && on)
                        events.emplace_back (seconds, juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()));
                    on = m.isNoteOn();
                }
                events.emplace_back (seconds, m);
            }
        }
        if (events.empty())
            fail ("the MIDI file has no notes: " + o.midiFile.getFullPathName());
        if (!o.tempo)
            score.tempo = clock.tempoMap();
    }
    else
    {
        const auto notes = o.notes.isEmpty() ? defaultPhrase : parseNotes (o.notes);
        for (const auto& n : notes)
        {
            events.emplace_back (n.start, juce::MidiMessage::noteOn (1, n.number, n.velocity));
            events.emplace_back (n.start + n.length, juce::MidiMessage::noteOff (1, n.number));
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    if (!o.length && events.back().first > maxSeconds)
        fail ("the notes end after " + juce::String (events.back().first, 1) + " s; a render is at most " +
              juce::String (maxSeconds, 0) + " s long (give --length to render the start)");
    return score;
}

void loadSound (KaveluneProcessor& p, const juce::String& sound)
{
    if (sound.endsWithIgnoreCase (".kavelune") || juce::File::isAbsolutePath (sound))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (sound);
        if (!p.loadPatchFile (file))
            fail ("cannot load the sound file " + file.getFullPathName() +
                  " (it must be a KAVELUNE sound file of at most 1 MB)");
        return;
    }
    if (sound.containsOnly ("0123456789") && sound.isNotEmpty())
    {
        const auto index = decimal (sound, true);
        if (!index || *index >= kav::numPresets)
            fail ("there is no factory sound number " + sound + " (0..95)");
        p.loadFactoryPreset ((int)*index, false);
        return;
    }
    for (int i = 0; i < kav::numPresets; ++i)
        if (sound.trim().equalsIgnoreCase (kav::presets[(size_t)i].name))
        {
            p.loadFactoryPreset (i, false);
            return;
        }
    fail ("unknown sound \"" + sound + "\": give a factory sound name or number, or a .kavelune file");
}

// The tuning files given, read with the refusals the window gives.
void tune (KaveluneProcessor& p, const Options& o)
{
    juce::String error;
    if (o.scale != juce::File() && !p.loadScaleFile (o.scale, error))
        fail ("cannot tune to the scale " + o.scale.getFullPathName() + ": " + error);
    if (o.mapping != juce::File() && !p.loadKeyboardMappingFile (o.mapping, error))
        fail ("cannot use the keyboard mapping " + o.mapping.getFullPathName() + ": " + error);
}

// The writer's stream, which the writer owns and deletes, over a file stream the caller keeps: every write,
// seek and flush that fails is remembered, the last ones (the header, written as the writer closes) included.
// The file stream passes over a short write when it flushes before a seek, so the caller also compares the
// file's length with how far the writes reached.
class CheckedStream final : public juce::OutputStream
{
public:
    CheckedStream (juce::FileOutputStream& f, bool& failed, juce::int64& reached)
        : file (f), anyFailed (failed), furthest (reached)
    {
    }
    ~CheckedStream() override { flush(); }

    void flush() override
    {
        file.flush();
        if (file.getStatus().failed())
            anyFailed = true;
    }
    bool setPosition (juce::int64 position) override { return checked (file.setPosition (position)); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t numBytes) override
    {
        const bool ok = checked (file.write (data, numBytes));
        furthest = std::max (furthest, file.getPosition());
        return ok;
    }

private:
    bool checked (bool ok)
    {
        if (!ok || file.getStatus().failed())
            anyFailed = true;
        return ok;
    }

    juce::FileOutputStream& file;
    bool& anyFailed;
    juce::int64& furthest;
};

// Where a WAV file may be written: a path that is nothing yet, or a regular file. A symbolic link to a regular
// file is followed, so that the file it names is replaced and the link stays.
juce::File writableTarget (const juce::File& out)
{
    const auto path = out.getFullPathName();
    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return out;
    if (S_ISLNK (info.st_mode))
    {
        char* resolved = ::realpath (path.toRawUTF8(), nullptr);
        const juce::File target (resolved != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved))
                                                     : juce::String());
        std::free (resolved);
        if (resolved == nullptr || ::stat (target.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
            fail ("cannot write " + path + ": it is a symbolic link to no regular file");
        return target;
    }
    if (S_ISDIR (info.st_mode))
        fail ("cannot write " + path + ": it is a folder");
    if (!S_ISREG (info.st_mode))
        fail ("cannot write " + path + ": it is not a regular file (a pipe, a device or a socket)");
    return out;
}

// The framework writes a 32-bit float file's format chunk without the extension size its format calls for and
// without a "fact" chunk, and readers such as sox warn. The padding chunk in front of it holds room for both, so
// the header is rewritten in place and the samples stay where they are. A file laid out otherwise (RF64, which
// the framework writes in the extensible format) is left as it is.
bool addFactChunk (const juce::File& written, juce::FileOutputStream& file)
{
    std::array<juce::uint8, 104> h{};
    {
        juce::FileInputStream in (written);
        if (!in.openedOk() || in.read (h.data(), (int)h.size()) != (int)h.size())
            return false;
    }
    const auto is = [&h] (size_t at, const char* id) { return std::memcmp (h.data() + at, id, 4) == 0; };
    const auto le32 = [&h] (size_t at) { return juce::ByteOrder::littleEndianInt (h.data() + at); };
    const auto blockAlign = (juce::uint32)juce::ByteOrder::littleEndianShort (h.data() + 92);
    if (!is (0, "RIFF") || !is (8, "WAVE") || !is (12, "JUNK") || le32 (16) != 52 || !is (72, "fmt ") ||
        le32 (76) != 16 || juce::ByteOrder::littleEndianShort (h.data() + 80) != 3 || !is (96, "data") ||
        blockAlign == 0)
        return true;

    juce::MemoryOutputStream header;
    header.write ("JUNK", 4);
    header.writeInt (38);
    header.writeRepeatedByte (0, 38);
    header.write ("fmt ", 4);
    header.writeInt (18);
    header.write (h.data() + 80, 16);
    header.writeShort (0);
    header.write ("fact", 4);
    header.writeInt (4);
    header.writeInt ((int)(le32 (100) / blockAlign));
    return header.getDataSize() == 84 && file.setPosition (12) && file.write (header.getData(), 84);
}

// Opens a WAV writer on a temporary file beside `out`, hands it to writeSamples, then renames the file into
// place, so that a failure never leaves half a file.
template <typename WriteSamples>
void writeWav (const juce::File& requested, double rate, int bits, WriteSamples&& writeSamples)
{
    if (!requested.getParentDirectory().isDirectory())
        fail ("cannot write " + requested.getFullPathName() + ": the folder does not exist");
    const auto out = writableTarget (requested);

    juce::TemporaryFile temp (out);
    juce::FileOutputStream file (temp.getFile());
    if (file.failedToOpen())
        fail ("cannot write " + requested.getFullPathName());
    bool failed = false;
    juce::int64 reached = 0;
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<CheckedStream> (file, failed, reached);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file to " + requested.getFullPathName());
        stream.release();
        writeSamples (*writer, requested);
        // Closing the writer writes the header's final sizes; a failure there is a failure of the file.
    }
    file.flush();
    if (bits == 32 && !failed && !addFactChunk (temp.getFile(), file))
        failed = true;
    file.flush();
    if (failed || file.getStatus().failed() || temp.getFile().getSize() != reached)
        fail ("writing " + requested.getFullPathName() + " failed (" +
              (file.getStatus().failed() ? file.getStatus().getErrorMessage()
                                         : juce::String ("not every byte reached the disk; is it full?")) +
              ")");
    if (!temp.overwriteTargetFileWithTemporary())
        fail ("cannot write " + requested.getFullPathName());
}

struct Rendered
{
    juce::int64 samples = 0;
    float peak = 0.0f;
};

// The transport a DAW would show while it plays the MIDI file from its start: its tempo, and the position in
// quarter notes. A tempo change takes effect at the first whole sample from its time on; the position runs on
// without a jump there, so the pattern keeps its step.
class FileTransport final : public juce::AudioPlayHead
{
public:
    FileTransport (const std::vector<TempoChange>& tempo, double rate) : sampleRate (rate)
    {
        for (const auto& change : tempo)
        {
            if (!std::isfinite (change.bpm) || change.bpm <= 0.0)
                continue;
            const auto start = (juce::int64)std::ceil (change.seconds * rate);
            if (!segments.empty() && segments.back().start == start)
                segments.pop_back();
            if (!segments.empty() && segments.back().bpm == change.bpm)
                continue;
            segments.push_back ({start, segments.empty() ? 0.0 : quarterAt (segments.back(), start), change.bpm});
        }
    }

    bool active() const { return !segments.empty(); }

    // Takes up the block starting at `sample`; returns how many samples from there on keep one tempo.
    juce::int64 moveTo (juce::int64 sample)
    {
        while (current + 1 < segments.size() && segments[current + 1].start <= sample)
            ++current;
        const auto& s = segments[current];
        info.setBpm (s.bpm);
        info.setPpqPosition (quarterAt (s, sample));
        info.setIsPlaying (true);
        return current + 1 < segments.size() ? segments[current + 1].start - sample
                                             : std::numeric_limits<juce::int64>::max();
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    struct Segment
    {
        juce::int64 start;
        double quarter, bpm;
    };
    double quarterAt (const Segment& s, juce::int64 sample) const
    {
        return s.quarter + (double)(sample - s.start) / sampleRate * s.bpm / 60.0;
    }

    const double sampleRate;
    std::vector<Segment> segments;
    size_t current = 0;
    PositionInfo info;
};

// Plays the events block by block and writes each block as it comes: memory stays the same whatever the length.
Rendered render (KaveluneProcessor& p, const Options& o, const Score& score, juce::AudioFormatWriter& writer,
                 const juce::File& out)
{
    const auto& events = score.events;
    const double lastEvent = events.empty() ? 0.0 : events.back().first;
    const double seconds = o.length.value_or (lastEvent) + o.tail;
    const auto total = (juce::int64)std::ceil (seconds * o.rate);

    FileTransport transport (score.tempo, o.rate);
    if (transport.active())
        p.setPlayHead (&transport);

    Rendered result;
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi, one;
    size_t next = 0;
    for (juce::int64 start = 0; start < total;)
    {
        auto n = (int)std::min ((juce::int64)o.block, total - start);
        // A block ends where the file's tempo changes, as a DAW's transport would report it.
        if (transport.active())
            n = (int)std::min ((juce::int64)n, transport.moveTo (start));
        block.setSize (2, n, false, false, true);
        midi.clear();
        for (; next < events.size(); ++next)
        {
            // Whole samples from the start, exactly as a position within the render.
            const double position = std::floor (events[next].first * o.rate);
            if (position >= (double)(start + n))
                break;
            // Events come in time order, so each is appended: the framework's addEvent would search the whole
            // buffer for its place, which makes a block of many events take time growing with their square.
            one.clear();
            one.addEvent (events[next].second, (int)std::max (position - (double)start, 0.0));
            midi.data.addArray (one.data);
        }
        p.processBlock (block, midi);
        result.peak = std::max (result.peak, block.getMagnitude (0, n));
        if (!writer.writeFromAudioSampleBuffer (block, 0, n))
            fail ("writing " + out.getFullPathName() + " failed");
        start += n;
    }
    p.setPlayHead (nullptr);
    result.samples = total;
    return result;
}

void describe (const juce::File& out, const Rendered& r, double rate)
{
    std::cout << out.getFullPathName() << "  (" << juce::String ((double)r.samples / rate, 2) << " s, peak "
              << juce::String (juce::Decibels::gainToDecibels (r.peak), 1) << " dBFS)" << std::endl;
}

void prepare (KaveluneProcessor& p, const Options& o)
{
    p.setPlayConfigDetails (0, 2, o.rate, o.block);
    p.prepareToPlay (o.rate, o.block);
}

void renderOne (const Options& o)
{
    KaveluneProcessor p;
    loadSound (p, o.sound);
    tune (p, o);
    if (o.tempo)
        p.setPhysical ("tempo", *o.tempo, false);
    const auto score = collectEvents (o);
    prepare (p, o);
    Rendered rendered;
    writeWav (o.out, o.rate, o.bits,
              [&] (auto& writer, const auto& out) { rendered = render (p, o, score, writer, out); });
    if (o.saveSound != juce::File() && !p.savePatchFile (o.saveSound))
        fail ("cannot save the sound to " + o.saveSound.getFullPathName());
    describe (o.out, rendered, o.rate);
}

juce::File previewFile (const Options& o, int index)
{
    return o.allDir.getChildFile (juce::String (index).paddedLeft ('0', 2) + " " +
                                  juce::File::createLegalFileName (kav::presets[(size_t)index].name) + ".wav");
}

// The framework's containers do not survive an allocation that fails (they write through the null pointer), so
// a preview's processor is made only while the system can still give far more than it takes, and one at a time.
std::mutex startingPreview;
constexpr std::size_t previewHeadroom = 16 * 1024 * 1024;

// A fresh processor for every sound, so a preview never depends on which worker rendered what before it.
void renderPreview (const Options& o, const Score& score, int index)
{
    std::unique_ptr<KaveluneProcessor> p;
    {
        const std::lock_guard<std::mutex> hold (startingPreview);
        if (void* room = std::malloc (previewHeadroom))
            std::free (room);
        else
            fail ("out of memory: " + juce::String (kav::presets[(size_t)index].name) + " could not start");
        p = std::make_unique<KaveluneProcessor>();
        p->loadFactoryPreset (index, false);
        tune (*p, o);
        if (o.tempo)
            p->setPhysical ("tempo", *o.tempo, false);
        prepare (*p, o);
    }
    writeWav (previewFile (o, index), o.rate, o.bits,
              [&] (auto& writer, const auto& out) { render (*p, o, score, writer, out); });
}

void showProgress (int done, const juce::String& name)
{
    const int filled = done * 30 / kav::numPresets;
    std::printf ("\r[%s%s] %2d/%d %-24s", std::string ((size_t)filled, '#').c_str(),
                 std::string ((size_t)(30 - filled), '.').c_str(), done, kav::numPresets, name.toRawUTF8());
    std::fflush (stdout);
}

void renderAll (Options o)
{
    // A tuning that will be refused is refused before anything is written.
    if (o.scale != juce::File() || o.mapping != juce::File())
    {
        KaveluneProcessor check;
        tune (check, o);
    }
    if (!o.allDir.createDirectory())
        fail ("cannot create the folder " + o.allDir.getFullPathName());
    if (o.notes.isEmpty() && o.midiFile == juce::File())
        o.notes = "48:0:1.6:0.85,55:0.5:1.1:0.7";
    if (!o.length)
        o.length = 2.0;
    const auto score = collectEvents (o);
    const bool terminal = isatty (fileno (stdout));
#ifdef __GLIBC__
    // Each thread would otherwise reserve an allocation arena of its own (64 MB of address space apiece), and a
    // limit on address space would run out long before memory does; the workers allocate little once started.
    mallopt (M_ARENA_MAX, 4);
#endif

    // Workers take the next sound from a shared counter; this thread alone prints, in sound order.
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> finished ((size_t)kav::numPresets, false);
    int finishedCount = 0, lastFinished = -1, running = std::min (o.jobs, kav::numPresets);
    std::optional<juce::String> error;

    auto work = [&]
    {
        for (int i = next++; i < kav::numPresets && !stop; i = next++)
        {
            std::optional<juce::String> failure;
            try
            {
                renderPreview (o, score, i);
            }
            catch (const Failure& f)
            {
                failure = f.message;
            }
            catch (const std::exception& e)
            {
                failure = juce::String ("rendering ") + kav::presets[(size_t)i].name + " failed: " + reason (e);
            }
            const std::lock_guard<std::mutex> hold (lock);
            if (failure)
            {
                if (!error)
                    error = failure;
                stop = true;
                break;
            }
            finished[(size_t)i] = true;
            ++finishedCount;
            lastFinished = i;
            changed.notify_one();
        }
        const std::lock_guard<std::mutex> hold (lock);
        --running;
        changed.notify_one();
    };

    if (terminal)
        showProgress (0, {});
    std::vector<std::thread> workers;
    const int wanted = running;
    for (int t = 0; t < wanted; ++t)
    {
        try
        {
            workers.emplace_back (work);
        }
        catch (const std::exception& e)
        {
            // The system gives no more threads: those running finish the work, and with none the run fails.
            const std::lock_guard<std::mutex> hold (lock);
            running -= wanted - t;
            if (t == 0)
                error = "cannot start a worker thread: " + reason (e);
            else
                std::cerr << "kavelune-render: " << t << " of " << wanted << " jobs could start (" << reason (e) << ")"
                          << std::endl;
            break;
        }
    }
    {
        std::unique_lock<std::mutex> hold (lock);
        int shown = 0, listed = 0;
        for (;;)
        {
            changed.wait (hold, [&] { return finishedCount > shown || running == 0; });
            if (terminal && finishedCount > shown)
                showProgress (finishedCount, kav::presets[(size_t)lastFinished].name);
            shown = finishedCount;
            for (; !terminal && listed < kav::numPresets && finished[(size_t)listed]; ++listed)
                std::cout << previewFile (o, listed).getFullPathName() << std::endl;
            if (running == 0)
                break;
        }
    }
    for (auto& w : workers)
        w.join();
    if (terminal)
        std::printf ("\n");
    if (error)
        fail (*error);
    std::cout << kav::numPresets << " sounds rendered into " << o.allDir.getFullPathName() << std::endl;
}

Options parse (const juce::StringArray& args)
{
    Options o;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail (a + " needs a value");
            return args[++i];
        };
        auto number = [&] (double min, double max, bool whole = false)
        { return numberIn (a, value(), min, max, whole); };
        if (a == "--sound")
            o.sound = value();
        else if (a == "--notes")
            o.notes = value();
        else if (a == "--midi")
            o.midiFile = cwd.getChildFile (value());
        else if (a == "--out")
            o.out = cwd.getChildFile (value());
        else if (a == "--rate")
            o.rate = number (8000, 192000, true);
        else if (a == "--block")
            o.block = (int)number (1, 65536, true);
        else if (a == "--length")
            o.length = number (0, maxSeconds);
        else if (a == "--tail")
            o.tail = number (0, maxTail);
        else if (a == "--bits")
        {
            const auto bits = value();
            if (bits != "24" && bits != "32")
                fail ("--bits takes 24 or 32, not \"" + bits + "\"");
            o.bits = bits.getIntValue();
        }
        else if (a == "--tempo")
            o.tempo = (float)number (70, 220);
        else if (a == "--scale")
            o.scale = cwd.getChildFile (value());
        else if (a == "--kbm")
            o.mapping = cwd.getChildFile (value());
        else if (a == "--save-sound")
            o.saveSound = cwd.getChildFile (value());
        else if (a == "--all")
            o.allDir = cwd.getChildFile (value());
        else if (a == "--jobs")
            o.jobs = (int)number (1, 1024, true);
        else
            fail ("unknown option \"" + a + "\"");
    }
    return o;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << "kavelune-render " << KAV_VERSION << std::endl;
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        const auto options = parse (args);
        if (options.allDir != juce::File())
            renderAll (options);
        else
            renderOne (options);
    }
    catch (const Failure& f)
    {
        std::cerr << "kavelune-render: " << f.message << std::endl;
        return 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kavelune-render: " << reason (e) << std::endl;
        return 1;
    }
    return 0;
}
