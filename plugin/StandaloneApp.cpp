// The standalone application: the framework's window around the instrument, kept as the framework keeps it, with
// the sound saved however the app ends. The framework saves the sound only from the window's close button and a
// quit the system asks for; a desktop session that ends (SIGTERM, SIGHUP), Ctrl-C (SIGINT) or a crash lost it.
// Its own entry point reads the command line before the framework starts, which needs a display.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/Plugin.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// The sound file named on the command line; empty when none was.
std::string soundFileArgument;

// A signal only writes its number into this pipe; the message thread reads it and saves. Open for the life of the
// process, so that a late signal never writes into a descriptor reused for something else.
int quitPipe[2] = {-1, -1};

extern "C" void quitRequested (int signal)
{
    const int savedErrno = errno;
    const auto byte = (char)signal;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}

class StandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp()
    {
        // The framework's own standalone settings, so the sound and the audio setup carry over from it.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false);
        window->setVisible (true);
        if (!soundFileArgument.empty())
            openSoundFile (juce::File::getCurrentWorkingDirectory().getChildFile (soundFileArgument));

        saved = currentState();
        listenForQuitSignals();
        // A crash or a kill loses at most the last half second of work.
        startTimer (500);
    }

    void shutdown() override
    {
        stopTimer();
        if (quitPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        save();
        window = nullptr;
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        save();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    juce::MemoryBlock saved;

    juce::MemoryBlock currentState() const
    {
        juce::MemoryBlock state;
        if (window != nullptr)
            if (auto* processor = window->getAudioProcessor())
                processor->getStateInformation (state);
        return state;
    }

    // Writes the sound and the settings file: on the way out always, meanwhile when the sound changed.
    void save (bool always = true)
    {
        if (window == nullptr)
            return;
        auto state = currentState();
        if (!always && state == saved)
            return;
        window->pluginHolder->savePluginState();
        settings.saveIfNeeded();
        saved = std::move (state);
    }

    void timerCallback() override { save (false); }

    // As the window's LOAD does it: a file that is refused leaves the sound as it was and says so.
    void openSoundFile (const juce::File& file)
    {
        auto* processor = dynamic_cast<KaveluneProcessor*> (window->getAudioProcessor());
        if (processor == nullptr || !processor->loadPatchFile (file))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Load failed",
                                                    "Choose a valid KAVELUNE sound file (maximum 1 MB).");
    }

    void listenForQuitSignals()
    {
        if (quitPipe[0] < 0 && ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (quitPipe[0],
                                                  [this] (int fd)
                                                  {
                                                      char bytes[16];
                                                      while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                      {
                                                      }
                                                      save();
                                                      quit();
                                                  });

        struct sigaction action = {};
        action.sa_handler = quitRequested;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction (signal, &action, nullptr);
    }
};

void printUsage()
{
    std::printf ("Usage: kavelune [FILE.kavelune]\n"
                 "Opens the KAVELUNE synthesiser in a window, with the sound in FILE when one is given.\n"
                 "\n"
                 "  -h, --help     print this help and exit\n"
                 "  -V, --version  print the version and exit\n"
                 "\n"
                 "The audio system (ALSA or JACK) and the MIDI inputs are chosen under Options,\n"
                 "Audio/MIDI Settings.\n");
}

// The framework draws with X11, which it loads at run time; without a display it would crash at start-up.
bool displayReachable()
{
    void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
    bool reached = false;
    if (open != nullptr && close != nullptr)
        if (void* display = open (nullptr))
        {
            reached = true;
            close (display);
        }
    ::dlclose (x11);
    return reached;
}
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)

// Options and the display are checked before the framework starts, so that a terminal or a script gets an answer.
int main (int argc, char* argv[])
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp (argument, "--") == 0)
        {
            optionsEnded = true;
        }
        else if (!optionsEnded && (std::strcmp (argument, "--help") == 0 || std::strcmp (argument, "-h") == 0))
        {
            printUsage();
            return 0;
        }
        else if (!optionsEnded && (std::strcmp (argument, "--version") == 0 || std::strcmp (argument, "-V") == 0))
        {
            std::printf ("kavelune %s\n", JucePlugin_VersionString);
            return 0;
        }
        else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0')
        {
            std::fprintf (stderr, "kavelune: unknown option %s (kavelune --help lists the options)\n", argument);
            return 2;
        }
        else if (soundFileArgument.empty())
        {
            soundFileArgument = argument;
        }
        else
        {
            std::fprintf (stderr, "kavelune: one sound file at a time (kavelune --help)\n");
            return 2;
        }
    }

    if (!displayReachable())
    {
        std::fprintf (stderr, "kavelune: no display to open the window on (is DISPLAY set?)\n");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
