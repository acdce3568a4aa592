// Renders a MIDI phrase through the built plug-in inside a real DAW: Debian's Ardour 7, headless, on its
// dummy audio backend. One process creates the session, the test adds the MIDI region to the saved session
// file (Ardour 7.3's Lua cannot create one), a second process loads it and bounces the track. A third chooses
// a sound through the host and saves the session, and a fourth opens it again and must play that sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{
const fs::path luaInterpreter = "/usr/bin/ardour7-lua";
const fs::path vst3Scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
const std::string sessionName = "phrase";
constexpr int sampleRate = 48000;
constexpr int samplesPerBeat = sampleRate / 2; // a new session's tempo is 120 BPM
constexpr int ticksPerBeat = 1920;
constexpr double renderSeconds = 3.0;

struct PhraseNote
{
    int startTick, lengthTicks, number, velocity;
};

// Starts on beat 1, so the render must stay silent for exactly one beat.
const std::vector<PhraseNote> phrase{
    {1920, 900, 45, 100}, {2880, 900, 52, 90}, {3840, 1900, 57, 110}, {3840, 1900, 60, 80}, {3840, 1900, 64, 80}};
constexpr int regionTicks = 5 * ticksPerBeat;

std::string quoted (const fs::path& p)
{
    std::string out = "'";
    for (char c : p.string())
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return out + "'";
}

std::string readText (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText (const fs::path& p, const std::string& text) { std::ofstream (p, std::ios::binary) << text; }

// A type-0 standard MIDI file of the phrase.
std::string midiFile()
{
    struct Event
    {
        int tick;
        std::string bytes;
    };
    std::vector<Event> events;
    for (const auto& n : phrase)
    {
        events.push_back ({n.startTick, {char (0x90), char (n.number), char (n.velocity)}});
        events.push_back ({n.startTick + n.lengthTicks, {char (0x80), char (n.number), char (0)}});
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });

    const auto quantity = [] (uint32_t v)
    {
        std::string out (1, char (v & 0x7f));
        while ((v >>= 7) != 0)
            out.insert (out.begin(), char ((v & 0x7f) | 0x80));
        return out;
    };
    const auto bigEndian = [] (uint32_t v, int bytes)
    {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char ((v >> (8 * i)) & 0xff);
        return out;
    };

    std::string track;
    int last = 0;
    for (const auto& e : events)
    {
        track += quantity ((uint32_t)(e.tick - last)) + e.bytes;
        last = e.tick;
    }
    track += quantity ((uint32_t)(regionTicks - last)) + std::string ("\xff\x2f\x00", 3);

    return "MThd" + bigEndian (6, 4) + bigEndian (0, 2) + bigEndian (1, 2) + bigEndian (ticksPerBeat, 2) + "MTrk" +
           bigEndian ((uint32_t)track.size(), 4) + track;
}

// Puts the phrase file into the session as a source and a region on the MIDI track's playlist.
::testing::AssertionResult addRegion (const fs::path& sessionFolder)
{
    // Ardour names the interchange folder after the session folder, not the session.
    const auto midiFolder = sessionFolder / "interchange" / sessionFolder.filename() / "midifiles";
    if (!fs::is_directory (midiFolder))
        return ::testing::AssertionFailure() << "the saved session has no folder " << midiFolder;
    writeText (midiFolder / "phrase.mid", midiFile());

    const auto file = sessionFolder / (sessionName + ".ardour");
    auto xml = readText (file);
    const std::string source = R"(<Source name="phrase.mid" type="midi" flags="" id="900001" origin=""/>)";
    const std::string region = R"(<Region name="phrase" id="900002" type="midi" start="b0" length="b)" +
                               std::to_string (regionTicks) +
                               R"(@a0" sync-position="b0" ancestral-start="b0" ancestral-length="b0@a0" )"
                               R"(muted="0" opaque="1" locked="0" whole-file="0" layering-index="0" )"
                               R"(source-0="900001" master-source-0="900001"/>)";

    const auto sources = xml.find ("<Sources/>");
    if (sources == std::string::npos)
        return ::testing::AssertionFailure() << "the saved session has no empty <Sources/>";
    xml.replace (sources, 10, "<Sources>" + source + "</Sources>");

    for (auto at = xml.find ("<Playlist "); at != std::string::npos; at = xml.find ("<Playlist ", at + 1))
    {
        const auto end = xml.find ('>', at);
        const auto tag = xml.substr (at, end - at + 1);
        if (tag.find (R"(type="midi")") != std::string::npos && tag.size() > 2 && tag[tag.size() - 2] == '/')
        {
            xml.replace (end - 1, 2, ">" + region + "</Playlist>");
            writeText (file, xml);
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the saved session has no empty MIDI playlist";
}

struct Wav
{
    int channels = 0, rate = 0, formatTag = 0, bits = 0;
    std::vector<float> samples; // interleaved
};

Wav readFloatWav (const fs::path& p)
{
    Wav w;
    const auto data = readText (p);
    const auto u16 = [&] (size_t at) { return (int)(uint8_t)data[at] | (int)(uint8_t)data[at + 1] << 8; };
    const auto u32 = [&] (size_t at) { return (uint32_t)u16 (at) | (uint32_t)u16 (at + 2) << 16; };
    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        return w;
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t)u32 (at + 4);
        if (id == "fmt ")
        {
            w.formatTag = u16 (at + 8);
            w.channels = u16 (at + 10);
            w.rate = (int)u32 (at + 12);
            w.bits = u16 (at + 22);
            if (w.formatTag == 0xfffe) // extensible: the sub-format's first two bytes
                w.formatTag = u16 (at + 32);
        }
        else if (id == "data" && w.formatTag == 3 && w.bits == 32)
        {
            w.samples.resize (std::min (size, data.size() - at - 8) / 4);
            std::memcpy (w.samples.data(), data.data() + at + 8, w.samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

class Ardour : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        if (!fs::exists (luaInterpreter) || !fs::exists (vst3Scanner))
            GTEST_SKIP() << "Ardour 7 is not installed (Debian package ardour, see scripts/packages/hosts.txt)";

        // A home of our own: Ardour's configuration, plug-in cache and plug-in folders (~/.vst3, ~/.lv2), and
        // nothing from the user's. One per test and format, so that tests running side by side never share one.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace (test.begin(), test.end(), '/', '_');
        root = fs::path (KAV_DAW_WORK) / test;
        fs::remove_all (root);
        home = root / "home";
        fs::create_directories (home / ".vst3");
        fs::create_directories (home / ".lv2");
        fs::create_symlink (KAV_VST3_BUNDLE, home / ".vst3" / "KAVELUNE.vst3");
        fs::create_symlink (KAV_LV2_BUNDLE, home / ".lv2" / "KAVELUNE.lv2");
    }

    // Runs a command in that home, under a time limit; returns its exit status and keeps its output in log.
    int run (const std::string& command, const std::string& logName, int seconds)
    {
        log = root / (logName + ".log");
        const auto h = quoted (home);
        const auto line = "cd " + quoted (root) + " && HOME=" + h + " XDG_CONFIG_HOME=" + quoted (home / ".config") +
                          " XDG_CACHE_HOME=" + quoted (home / ".cache") +
                          " XDG_DATA_HOME=" + quoted (home / ".local" / "share") + " timeout -k 10 " +
                          std::to_string (seconds) + " " + command + " > " + quoted (log) + " 2>&1";
        const int status = std::system (line.c_str());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    std::string lastLog() const { return "--- " + log.filename().string() + ":\n" + readText (log); }

    // Runs an ardour7-lua script, which prints `done` once its work is complete.
    ::testing::AssertionResult runScript (const std::string& arguments, const std::string& logName,
                                          const std::string& done, int seconds)
    {
        const int status = run (quoted (luaInterpreter) + " " + arguments, logName, seconds);
        if (status != 0 || readText (log).find (done) == std::string::npos)
            return ::testing::AssertionFailure() << logName << " exited with " << status << "\n" << lastLog();
        return ::testing::AssertionSuccess();
    }

    // Scans the bundle (VST3), creates a session whose MIDI track plays the instrument, and adds the phrase.
    ::testing::AssertionResult createSession (const fs::path& session)
    {
        if (GetParam() == "VST3")
        {
            // Ardour loads VST3 plug-ins from the cache its scanner writes.
            if (run ("env LD_LIBRARY_PATH=/usr/lib/ardour7 " + quoted (vst3Scanner) + " -f " +
                         quoted (home / ".vst3" / "KAVELUNE.vst3"),
                     "scan", 120) != 0)
                return ::testing::AssertionFailure() << lastLog();
        }
        const auto created =
            runScript (lua ("create_session.lua") + " " + quoted (session) + " " + sessionName + " " + GetParam(),
                       "create", "SESSION SAVED", 180);
        return created ? addRegion (session) : created;
    }

    // Loads the session in a new Ardour process and bounces the track as `name`; the extra arguments choose a sound
    // through the host and save the session first (bounce_session.lua).
    ::testing::AssertionResult bounce (const fs::path& session, const std::string& name, const std::string& extra = {})
    {
        return runScript (lua ("bounce_session.lua") + " " + quoted (session) + " " + sessionName + " " + GetParam() +
                              " " + std::to_string (renderSeconds) + " " + name + extra,
                          name, "BOUNCED", 300);
    }

    // A stereo bounce is a pair of mono files, named after the bounce with %L and %R.
    static std::array<Wav, 2> bounced (const fs::path& session, const std::string& name)
    {
        const auto audio = session / "interchange" / session.filename() / "audiofiles";
        return {readFloatWav (audio / (name + "%L.wav")), readFloatWav (audio / (name + "%R.wav"))};
    }

    static std::string lua (const char* script) { return quoted (fs::path (KAV_DAW_SOURCE) / script); }

    fs::path root, home, log;
};

// Loudness of each 100 ms of both channels, in dB.
std::vector<double> loudness (const std::array<Wav, 2>& render)
{
    constexpr size_t window = sampleRate / 10;
    std::vector<double> out;
    for (size_t start = 0; start + window <= render[0].samples.size(); start += window)
    {
        double sum = 0.0;
        for (const auto& w : render)
            for (size_t i = start; i < start + window && i < w.samples.size(); ++i)
                sum += (double)w.samples[i] * w.samples[i];
        out.push_back (10.0 * std::log10 (sum / (2 * window) + 1e-24));
    }
    return out;
}

// The largest difference in loudness between two renders, over the windows where either is above -80 dBFS.
double loudnessDifference (const std::array<Wav, 2>& a, const std::array<Wav, 2>& b)
{
    const auto la = loudness (a), lb = loudness (b);
    double most = la.size() == lb.size() ? 0.0 : 1e9;
    for (size_t i = 0; i < std::min (la.size(), lb.size()); ++i)
        if (std::max (la[i], lb[i]) > -80.0)
            most = std::max (most, std::abs (la[i] - lb[i]));
    return most;
}

TEST_P (Ardour, RendersAPhraseThroughTheInstrument)
{
    const auto session = root / "session";
    ASSERT_TRUE (createSession (session));
    ASSERT_TRUE (bounce (session, "render"));

    const auto render = bounced (session, "render");
    const auto& left = render[0];
    const auto& right = render[1];
    for (const auto* w : {&left, &right})
    {
        ASSERT_EQ (w->formatTag, 3) << "expected 32-bit float WAV files";
        ASSERT_EQ (w->channels, 1);
        ASSERT_EQ (w->rate, sampleRate);
        ASSERT_EQ (w->samples.size(), (size_t)(renderSeconds * sampleRate));
    }

    const int noteStart = phrase.front().startTick / ticksPerBeat * samplesPerBeat;
    int firstSound = -1;
    float before = 0.0f, peak = 0.0f;
    for (const auto* w : {&left, &right})
        for (int i = 0; i < (int)w->samples.size(); ++i)
        {
            const float v = w->samples[(size_t)i];
            ASSERT_TRUE (std::isfinite (v)) << "sample " << i;
            if (i < noteStart)
                before = std::max (before, std::abs (v));
            peak = std::max (peak, std::abs (v));
            if (std::abs (v) > 1.0e-4f && (firstSound < 0 || i < firstSound))
                firstSound = i;
        }
    EXPECT_GT (peak, 1.0e-3f) << "the render is not audible";
    EXPECT_LT (before, 1.0e-5f) << "sound before the first note";
    // The sound starts where the first note starts (within 10 ms of attack), not a block or a latency later.
    EXPECT_GE (firstSound, noteStart);
    EXPECT_LT (firstSound, noteStart + sampleRate / 100);
}

TEST_P (Ardour, ReopensASavedSessionWithItsSound)
{
    // A factory sound chosen through the host's presets and one parameter moved through the host's control; the
    // session saved, then opened in a new Ardour process, must play what the first one played.
    const auto session = root / "session";
    ASSERT_TRUE (createSession (session));
    ASSERT_TRUE (bounce (session, "unchanged"));
    ASSERT_TRUE (
        bounce (session, "chosen", " 'Born Of Light' 'Galaxy X' " + quoted (fs::path (KAV_LV2_URI ":x")) + " 0.8"));

    // Opened from a copy holding no bounce of the first process.
    const auto reopened = root / "reopened" / session.filename();
    fs::create_directories (reopened.parent_path());
    fs::copy (session, reopened, fs::copy_options::recursive);
    for (const auto& file : fs::directory_iterator (reopened / "interchange" / session.filename() / "audiofiles"))
        fs::remove (file.path());
    ASSERT_TRUE (bounce (reopened, "reopened"));

    const auto unchanged = bounced (session, "unchanged"), chosen = bounced (session, "chosen"),
               again = bounced (reopened, "reopened");
    for (const auto* render : {&unchanged, &chosen, &again})
        for (const auto& w : *render)
            ASSERT_EQ (w.samples.size(), (size_t)(renderSeconds * sampleRate)) << "a bounce is missing or short";

    // Drift and noise run on from whenever an instance started, so sample for sample two processes may differ;
    // their loudness, 100 ms by 100 ms, does not.
    EXPECT_LT (loudnessDifference (chosen, again), 1.0) << "dB between the saved sound and the reopened one";
    EXPECT_GT (loudnessDifference (chosen, unchanged), 6.0) << "dB between the chosen sound and the one before";
}

INSTANTIATE_TEST_SUITE_P (Daw, Ardour, ::testing::Values ("VST3", "LV2"), [] (const auto& p) { return p.param; });
} // namespace
