// The standalone application as the desktop treats it: started under a virtual X display with a home of its own
// and no audio device, ended by a signal or killed, started again. It must keep the sound every time.

#include "plugin/Parameters.h"
#include "tests/common/ScopedDataHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

std::string output (const std::string& command)
{
    std::string text;
    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            text += buffer;
        ::pclose (pipe);
    }
    return text;
}

// The sound in the settings file the app keeps in its home, by parameter identifier; empty without one.
std::map<juce::String, double> savedSound (const juce::File& home)
{
    std::map<juce::String, double> values;
    juce::PropertiesFile settings (home.getChildFile (".config/KAVELUNE.settings"), {});
    juce::MemoryBlock container;
    if (!container.fromBase64Encoding (settings.getValue ("filterState")))
        return values;
    if (const auto state = juce::AudioProcessor::getXmlFromBinary (container.getData(), (int)container.getSize()))
        for (const auto* child : state->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

// A home whose settings name no audio device, so the app opens none, and hold the given sound.
juce::File homeWith (const juce::File& folder, const juce::XmlElement& sound)
{
    const auto home = folder.getChildFile ("home");
    juce::PropertiesFile settings (home.getChildFile (".config/KAVELUNE.settings"), {});
    juce::XmlElement audio ("DEVICESETUP");
    audio.setAttribute ("deviceType", "ALSA");
    audio.setAttribute ("audioOutputDeviceName", "");
    audio.setAttribute ("audioInputDeviceName", "");
    settings.setValue ("audioSetup", &audio);
    juce::MemoryBlock container;
    juce::AudioProcessor::copyXmlToBinary (sound, container);
    settings.setValue ("filterState", container.toBase64Encoding());
    EXPECT_TRUE (settings.save());
    return home;
}

juce::XmlElement soundWith (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::XmlElement sound ("KAVELUNE_V1");
    for (const auto& [id, value] : values)
    {
        auto* param = sound.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    return sound;
}

class App
{
public:
    explicit App (const juce::File& home, const char* soundFile = nullptr)
    {
        pid = ::fork();
        if (pid == 0)
        {
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            const auto log = home.getSiblingFile ("app.log").getFullPathName();
            if (std::freopen (log.toRawUTF8(), "a", stdout) == nullptr ||
                std::freopen (log.toRawUTF8(), "a", stderr) == nullptr)
                ::_exit (126);
            ::execl (KAV_STANDALONE_APP, KAV_STANDALONE_APP, soundFile, (char*)nullptr);
            ::_exit (127);
        }
    }

    // The first visible window of the app whose title is exactly this; empty if none shows within the time.
    std::string windowNamed (const std::string& title, std::chrono::milliseconds within)
    {
        for (auto waited = 0ms; waited < within; waited += 100ms)
        {
            const auto found = output ("xdotool search --all --pid " + std::to_string (pid) +
                                       " --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
            if (!found.empty())
                return found.substr (0, found.find ('\n'));
            std::this_thread::sleep_for (100ms);
        }
        return {};
    }

    ~App()
    {
        if (pid > 0)
            end (SIGKILL);
    }

    // The app's window, once it shows one; empty if it never does.
    std::string window()
    {
        for (int i = 0; i < 300; ++i)
        {
            const auto found = output ("xdotool search --pid " + std::to_string (pid) +
                                       " --onlyvisible --name KAVELUNE 2>/dev/null | head -n 1");
            if (!found.empty())
                return found.substr (0, found.find ('\n'));
            std::this_thread::sleep_for (100ms);
        }
        return {};
    }

    // Sends the signal and waits for the app to end; true if it ended by itself within 20 s.
    bool end (int signal)
    {
        ::kill (pid, signal);
        for (int i = 0; i < 200; ++i)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return signal == SIGKILL || (WIFEXITED (status) && WEXITSTATUS (status) == 0);
            }
            std::this_thread::sleep_for (100ms);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
        return false;
    }

private:
    pid_t pid = -1;
};

class Standalone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display: this test runs under xvfb-run (Debian package xvfb)";
        if (output ("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool, see scripts/packages/)";
    }

    void TearDown() override { folder.deleteRecursively(); }

    const juce::File folder = test::uniqueTempFolder ("kav-standalone");
};

TEST_F (Standalone, SavesTheSoundWhenTheDesktopEndsIt)
{
    // A sound the app changes on loading it ("x" is clamped into its range), so only a save on the way out can
    // write what it holds.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE (::strsignal (signal));
        const auto home =
            homeWith (folder.getChildFile (std::to_string (signal)),
                      soundWith ({{"engine", 1}, {"factory", -1}, {"seed", 4321}, {"x", 5.0}, {"pattern", 6}}));
        {
            App app (home);
            ASSERT_FALSE (app.window().empty()) << "the app opened no window";
            EXPECT_TRUE (app.end (signal)) << "the app did not quit by itself";
        }
        auto saved = savedSound (home);
        ASSERT_EQ (saved.size(), (size_t)kav::numParameters);
        EXPECT_EQ (saved["x"], 1.0);
        EXPECT_EQ (saved["seed"], 4321.0);
        EXPECT_EQ (saved["pattern"], 6.0);

        // Started again, it plays that sound, and keeps it.
        {
            App app (home);
            ASSERT_FALSE (app.window().empty());
            EXPECT_TRUE (app.end (SIGTERM));
        }
        EXPECT_EQ (savedSound (home), saved);
    }
}

TEST_F (Standalone, SavesTheSoundShortlyAfterEveryChange)
{
    // A click on the galaxy moves the star; soon after, the app is killed without a chance to save.
    const auto home = homeWith (folder, soundWith ({{"engine", 1}, {"factory", -1}, {"x", 0.5}, {"y", 0.5}}));
    App app (home);
    const auto window = app.window();
    ASSERT_FALSE (window.empty()) << "the app opened no window";

    // The editor's galaxy centre lies at (635, 361) at the opening size, inside the window's border and title bar.
    std::map<std::string, int> geometry;
    std::istringstream lines (output ("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline (lines, line);)
        if (const auto equals = line.find ('='); equals != std::string::npos)
            geometry[line.substr (0, equals)] = std::atoi (line.c_str() + equals + 1);
    const int border = (geometry["WIDTH"] - 1280) / 2;
    const int title = geometry["HEIGHT"] - 860 - 2 * border;
    const int x = geometry["X"] + border + 635 + 120, y = geometry["Y"] + border + title + 361 - 90;
    const auto click = "xdotool mousemove " + std::to_string (x) + " " + std::to_string (y) + " click 1";

    // A busy machine may map the window before it takes clicks, so the click is repeated (it lands on the same
    // spot) until a save appears; the app is then killed, so only a save made while running can hold the star.
    auto saved = savedSound (home);
    for (int attempt = 0; attempt < 20 && saved.size() != (size_t)kav::numParameters; ++attempt)
    {
        ASSERT_EQ (std::system (click.c_str()), 0);
        std::this_thread::sleep_for (1000ms);
        saved = savedSound (home);
    }
    EXPECT_TRUE (app.end (SIGKILL));
    saved = savedSound (home);
    ASSERT_EQ (saved.size(), (size_t)kav::numParameters);
    EXPECT_GT (saved["x"], 0.55) << "the star moved right";
    EXPECT_LT (saved["y"], 0.45) << "the star moved up";
}

TEST_F (Standalone, OpensTheSoundFileItIsGiven)
{
    // Written as the window's SAVE writes it; the app starts from a saved sound that differs in "seed".
    const auto good = folder.getChildFile ("good sound.kavelune");
    ASSERT_TRUE (soundWith ({{"engine", 1}, {"factory", -1}, {"seed", 777}, {"pattern", 3}}).writeTo (good));
    const auto bad = folder.getChildFile ("bad.kavelune");
    ASSERT_TRUE (bad.replaceWithText ("not a sound"));

    struct Case
    {
        juce::File file;
        double seed;
        bool refused;
    };
    for (const auto& [file, seed, refused] : {Case{good, 777.0, false}, Case{bad, 4321.0, true},
                                              Case{folder.getChildFile ("missing.kavelune"), 4321.0, true}})
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto home = homeWith (folder.getChildFile (file.getFileNameWithoutExtension()),
                                    soundWith ({{"engine", 1}, {"factory", -1}, {"seed", 4321}}));
        App app (home, file.getFullPathName().toRawUTF8());
        ASSERT_FALSE (app.window().empty()) << "the app opened no window";
        // The refusal comes right after the window; waiting 2 s for it shows that none comes.
        EXPECT_EQ (!app.windowNamed ("Load failed", refused ? 10000ms : 2000ms).empty(), refused);
        EXPECT_TRUE (app.end (SIGTERM));
        EXPECT_EQ (savedSound (home)["seed"], seed);
    }
}

// A JACK server of its own with the dummy driver (no sound card), ended with the test.
class JackServer
{
public:
    explicit JackServer (const std::string& name)
    {
        pid = ::fork();
        if (pid == 0)
        {
            if (std::freopen ("/dev/null", "w", stdout) == nullptr ||
                std::freopen ("/dev/null", "w", stderr) == nullptr)
                ::_exit (126);
            ::execlp ("jackd", "jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512",
                      (char*)nullptr);
            ::_exit (127);
        }
    }

    ~JackServer()
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }

private:
    pid_t pid = -1;
};

TEST_F (Standalone, JoinsAJackServer)
{
    if (output ("command -v jackd jack_lsp").empty())
        GTEST_SKIP() << "jackd and jack_lsp are not installed (Debian package jackd2, see scripts/packages/)";

    // The server's name reaches the app and jack_lsp through the environment; neither may start a server itself.
    const auto name = "kav-test-" + std::to_string (::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    JackServer server (name);
    const auto ports = [] { return output ("jack_lsp 2>/dev/null"); };
    for (int i = 0; i < 100 && ports().find ("system:playback_1") == std::string::npos; ++i)
        std::this_thread::sleep_for (100ms);
    ASSERT_NE (ports().find ("system:playback_1"), std::string::npos) << "the JACK server did not start";

    // Settings that choose JACK and play into the server's playback ports.
    const auto home = folder.getChildFile ("home");
    {
        juce::PropertiesFile settings (home.getChildFile (".config/KAVELUNE.settings"), {});
        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "JACK");
        audio.setAttribute ("audioOutputDeviceName", "system");
        audio.setAttribute ("audioInputDeviceName", "");
        settings.setValue ("audioSetup", &audio);
        ASSERT_TRUE (settings.save());
    }
    App app (home);
    ASSERT_FALSE (app.window().empty()) << "the app opened no window";
    std::string listed;
    for (int i = 0; i < 100 && listed.find ("KAVELUNE:out_2") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for (100ms);
        listed = ports();
    }
    EXPECT_NE (listed.find ("KAVELUNE:out_1"), std::string::npos) << listed;
    EXPECT_NE (listed.find ("KAVELUNE:out_2"), std::string::npos) << listed;
    EXPECT_TRUE (app.end (SIGTERM));
    ::unsetenv ("JACK_DEFAULT_SERVER");
    ::unsetenv ("JACK_NO_START_SERVER");
}

// Started from a terminal or a script: the options answer without a display, and without one the app says so.
TEST (StandaloneTerminal, AnswersWithoutADisplay)
{
    struct Case
    {
        const char* arguments;
        const char* display;
        int status;
        const char* stdoutStart;
        const char* stderrStart;
    };
    const Case cases[] = {
        {"--help", nullptr, 0, "Usage: kavelune [FILE.kavelune]\n", ""},
        {"-h", nullptr, 0, "Usage: kavelune [FILE.kavelune]\n", ""},
        {"--version", nullptr, 0, "kavelune 0.3.0\n", ""},
        {"", nullptr, 1, "", "kavelune: no display to open the window on"},
        {"sound.kavelune", nullptr, 1, "", "kavelune: no display to open the window on"},
        // A display that is named but cannot be reached.
        {"", ":4093", 1, "", "kavelune: no display to open the window on"},
        {"--colour", nullptr, 2, "", "kavelune: unknown option --colour"},
        {"a.kavelune b.kavelune", nullptr, 2, "", "kavelune: one sound file at a time"},
    };
    const auto folder = test::uniqueTempFolder ("kav-terminal");
    const auto err = folder.getChildFile ("stderr").getFullPathName().toStdString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.arguments) + " with DISPLAY " + (c.display ? c.display : "unset"));
        const std::string environment = c.display ? std::string ("env DISPLAY=") + c.display : "env -u DISPLAY";
        std::string command = environment + " HOME=" + folder.getFullPathName().toStdString() + " " +
                              KAV_STANDALONE_APP + " " + c.arguments + " 2>" + err;
        auto* pipe = ::popen (command.c_str(), "r");
        ASSERT_NE (pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            out += buffer;
        const int status = ::pclose (pipe);
        ASSERT_TRUE (WIFEXITED (status)) << "the app ended by a signal";
        EXPECT_EQ (WEXITSTATUS (status), c.status);
        EXPECT_EQ (out.rfind (c.stdoutStart, 0), 0u) << out;
        const auto errors = juce::File (err).loadFileAsString().toStdString();
        EXPECT_EQ (errors.rfind (c.stderrStart, 0), 0u) << errors;
        // One line at most: a refusal, not a trace.
        EXPECT_LE (std::count (errors.begin(), errors.end(), '\n'), 1) << errors;
    }
    folder.deleteRecursively();
}
} // namespace
