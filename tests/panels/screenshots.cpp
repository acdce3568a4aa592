// Writes PNG pictures of the sound library and both performance tabs, at the
// editor's opening size and at its smallest, into the folder given as argument.

#include "editor/Performance.h"
#include "editor/PresetBrowser.h"

#include <iostream>

namespace
{
// The widget colours the editor's look gives the standard controls.
struct WidgetColours : juce::LookAndFeel_V4
{
    WidgetColours()
    {
        const juce::Colour panel{0xFF101725}, edge{0xFF263449}, text{0xFFE5EDF6}, muted{0xFF8D9DB1}, cyan{0xFF8AF5DC};
        const std::pair<int, juce::Colour> scheme[] = {
            {0x1001400, text},
            {0x1001500, juce::Colour (0x00000000)},
            {0x1001700, juce::Colour (0x00000000)},
            {0x1000100, juce::Colour (0xFF182333)},
            {0x1000102, text},
            {0x1000101, juce::Colour (0xFF22483F)},
            {0x1000B00, juce::Colour (0xFF141E2D)},
            {0x1000C00, edge},
            {0x1000A00, text},
            {0x1000700, panel},
            {0x1000600, text},
            {0x1000200, juce::Colour (0xFF0B111E)},
            {0x1000205, edge},
            {0x1000206, cyan.withAlpha (0.65f)},
            {0x1000201, text},
            {0x1002800, juce::Colour (0x00000000)},
            {0x1000400, muted.withAlpha (0.3f)},
            {0x1001B00, panel},
            {0x1001C00, text},
        };
        for (const auto& [id, colour] : scheme)
            setColour (id, colour);
    }
};

bool write (juce::Component& c, const juce::File& file)
{
    // Over the window's background, as the editor shows it.
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), false);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF080B13));
        c.paintEntireComponent (g, true);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: kav_panels_screenshots <folder>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    WidgetColours look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    KaveluneProcessor processor;
    processor.loadFactoryPreset (57, true); // "Goa Slide Loop": a pattern with rests
    processor.displayStep = 4;
    processor.displayLocked = true;
    processor.displayHostTempo = true;
    processor.displayTempo = 138.0f;
    processor.pitchWheel = 0.35f;
    processor.modWheel = 0.6f;

    bool ok = true;
    {
        // The editor's sizes at 1280 x 860 and at 900 x 650.
        const struct
        {
            const char* suffix;
            int panelWidth, panelHeight, browserWidth, browserHeight;
        } sizes[] = {{"", 762, 457, 220, 636}, {"-small", 452, 247, 188, 426}};

        for (const auto& s : sizes)
        {
            kavui::PerformancePanel panel (processor);
            panel.setSize (s.panelWidth, s.panelHeight);
            panel.tabs.setCurrentTabIndex (0);
            panel.wheels.timerCallback();
            ok &= write (panel, folder.getChildFile (juce::String ("wheels") + s.suffix + ".png"));
            panel.tabs.setCurrentTabIndex (1);
            panel.rhythm.timerCallback();
            ok &= write (panel, folder.getChildFile (juce::String ("rhythm") + s.suffix + ".png"));

            PresetBrowser browser (processor);
            browser.setSize (s.browserWidth, s.browserHeight);
            browser.list.scrollToEnsureRowIsOnscreen (57);
            ok &= write (browser, folder.getChildFile (juce::String ("browser") + s.suffix + ".png"));
        }

        processor.loadFactoryPreset (0, true);
        processor.parameters.getParameter ("engine")->setValueNotifyingHost (0.0f);
        processor.displayStep = -1; // the legacy engine runs no pattern
        processor.displayLocked = false;
        kavui::PerformancePanel panel (processor);
        panel.setSize (762, 457);
        panel.wheels.timerCallback();
        ok &= write (panel, folder.getChildFile ("wheels-legacy.png"));
        panel.tabs.setCurrentTabIndex (1);
        panel.rhythm.timerCallback();
        ok &= write (panel, folder.getChildFile ("rhythm-legacy.png"));
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
