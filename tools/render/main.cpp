// kavelune-render: plays KAVELUNE offline, through the same processor the plug-in uses, into a WAV file.

#include "genome/Presets.h"
#include "plugin/Plugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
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
  --out FILE        the WAV file to write (default: kavelune.wav)
  --rate HZ         sample rate, 8000..192000 (default: 48000)
  --block N         block size in samples, 1..65536 (default: 512)
  --length SECONDS  length before the release tail, 0..3600 (default: until the last note ends, which must be
                    within 3600 seconds; notes after the length are not played)
  --tail SECONDS    release tail after that, 0..600 (default: 2)
  --bits 32|24      32-bit float or 24-bit integer samples (default: 32)
  --tempo BPM       free pattern tempo for sounds with a held-note pattern, 70..220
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
an hour takes no more memory than one of a second; files beyond 4 GB are written as RF64.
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

// Events as (seconds, message), from the notes or a MIDI file.
std::vector<std::pair<double, juce::MidiMessage>> collectEvents (const Options& o)
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    if (o.midiFile != juce::File())
    {
        if (!o.midiFile.existsAsFile())
            fail ("MIDI file not found: " + o.midiFile.getFullPathName());
        if (o.midiFile.getSize() > maxMidiFileBytes)
            fail ("the MIDI file is larger than 16 MB: " + o.midiFile.getFullPathName());
        juce::FileInputStream stream (o.midiFile);
        juce::MidiFile file;
        if (!stream.openedOk() || !file.readFrom (stream))
            fail ("cannot read MIDI file: " + o.midiFile.getFullPathName());
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* e : *file.getTrack (t))
                if (e->message.isNoteOnOrOff() || e->message.isController() || e->message.isPitchWheel() ||
                    e->message.isSysEx())
                {
                    const double seconds = e->message.getTimeStamp();
                    if (!std::isfinite (seconds) || seconds < 0.0)
                        fail ("the MIDI file times an event at no playable time: " + o.midiFile.getFullPathName());
                    events.emplace_back (seconds, e->message);
                }
        if (events.empty())
            fail ("the MIDI file has no notes: " + o.midiFile.getFullPathName());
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
    return events;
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

// Opens a WAV writer on a temporary file beside `out`, hands it to writeSamples, then renames the file into
// place, so that a failure never leaves half a file.
template <typename WriteSamples>
void writeWav (const juce::File& out, double rate, int bits, WriteSamples&& writeSamples)
{
    if (!out.getParentDirectory().isDirectory())
        fail ("cannot write " + out.getFullPathName() + ": the folder does not exist");
    if (out.isDirectory())
        fail ("cannot write " + out.getFullPathName() + ": it is a folder");

    juce::TemporaryFile temp (out);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot write " + out.getFullPathName());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file to " + out.getFullPathName());
        stream.release();
        writeSamples (*writer, out);
    }
    if (!temp.overwriteTargetFileWithTemporary())
        fail ("cannot write " + out.getFullPathName());
}

struct Rendered
{
    juce::int64 samples = 0;
    float peak = 0.0f;
};

// Plays the events block by block and writes each block as it comes: memory stays the same whatever the length.
Rendered render (KaveluneProcessor& p, const Options& o,
                 const std::vector<std::pair<double, juce::MidiMessage>>& events, juce::AudioFormatWriter& writer,
                 const juce::File& out)
{
    const double lastEvent = events.empty() ? 0.0 : events.back().first;
    const double seconds = o.length.value_or (lastEvent) + o.tail;
    const auto total = (juce::int64)std::ceil (seconds * o.rate);

    p.setPlayConfigDetails (0, 2, o.rate, o.block);
    p.prepareToPlay (o.rate, o.block);

    Rendered result;
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (juce::int64 start = 0; start < total; start += o.block)
    {
        const int n = (int)std::min ((juce::int64)o.block, total - start);
        block.setSize (2, n, false, false, true);
        midi.clear();
        for (; next < events.size(); ++next)
        {
            // Whole samples from the start, exactly as a position within the render.
            const double position = std::floor (events[next].first * o.rate);
            if (position >= (double)(start + n))
                break;
            midi.addEvent (events[next].second, (int)std::max (position - (double)start, 0.0));
        }
        p.processBlock (block, midi);
        result.peak = std::max (result.peak, block.getMagnitude (0, n));
        if (!writer.writeFromAudioSampleBuffer (block, 0, n))
            fail ("writing " + out.getFullPathName() + " failed");
    }
    result.samples = total;
    return result;
}

void describe (const juce::File& out, const Rendered& r, double rate)
{
    std::cout << out.getFullPathName() << "  (" << juce::String ((double)r.samples / rate, 2) << " s, peak "
              << juce::String (juce::Decibels::gainToDecibels (r.peak), 1) << " dBFS)" << std::endl;
}

void renderOne (const Options& o)
{
    KaveluneProcessor p;
    loadSound (p, o.sound);
    tune (p, o);
    if (o.tempo)
        p.setPhysical ("tempo", *o.tempo, false);
    const auto events = collectEvents (o);
    Rendered rendered;
    writeWav (o.out, o.rate, o.bits,
              [&] (auto& writer, const auto& out) { rendered = render (p, o, events, writer, out); });
    if (o.saveSound != juce::File() && !p.savePatchFile (o.saveSound))
        fail ("cannot save the sound to " + o.saveSound.getFullPathName());
    describe (o.out, rendered, o.rate);
}

juce::File previewFile (const Options& o, int index)
{
    return o.allDir.getChildFile (juce::String (index).paddedLeft ('0', 2) + " " +
                                  juce::File::createLegalFileName (kav::presets[(size_t)index].name) + ".wav");
}

// A fresh processor for every sound, so a preview never depends on which worker rendered what before it.
void renderPreview (const Options& o, const std::vector<std::pair<double, juce::MidiMessage>>& events, int index)
{
    KaveluneProcessor p;
    p.loadFactoryPreset (index, false);
    tune (p, o);
    if (o.tempo)
        p.setPhysical ("tempo", *o.tempo, false);
    writeWav (previewFile (o, index), o.rate, o.bits,
              [&] (auto& writer, const auto& out) { render (p, o, events, writer, out); });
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
    const auto events = collectEvents (o);
    const bool terminal = isatty (fileno (stdout));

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
                renderPreview (o, events, i);
            }
            catch (const Failure& f)
            {
                failure = f.message;
            }
            catch (const std::exception& e)
            {
                failure = juce::String ("rendering ") + kav::presets[(size_t)i].name + " failed: " + e.what();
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
    for (int t = running; t > 0; --t)
        workers.emplace_back (work);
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
            o.rate = number (8000, 192000);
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
    return 0;
}
