// The standalone application: the framework's window around the instrument, kept as the framework keeps it, with
// the sound saved however the app ends. The framework saves the sound only from the window's close button and a
// quit the system asks for; a desktop session that ends (SIGTERM, SIGHUP), Ctrl-C (SIGINT) or a crash lost it.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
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
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
