// The standalone application as the desktop treats it: started under a virtual X display with a home of its own
// and no audio device, ended by a signal or killed, started again. It must keep the sound every time.

#include "plugin/Parameters.h"
#include "tests/common/ScopedDataHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
    explicit App (const juce::File& home)
    {
        pid = ::fork();
        if (pid == 0)
        {
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            const auto log = home.getSiblingFile ("app.log").getFullPathName();
            std::freopen (log.toRawUTF8(), "a", stdout);
            std::freopen (log.toRawUTF8(), "a", stderr);
            ::execl (KAV_STANDALONE_APP, KAV_STANDALONE_APP, (char*)nullptr);
            ::_exit (127);
        }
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
} // namespace
