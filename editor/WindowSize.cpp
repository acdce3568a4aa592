#include "WindowSize.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

namespace windowsize
{
juce::File settingsFile()
{
    const auto config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (config)
                          ? juce::File (config)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("kavelune").getChildFile ("window.settings");
}

namespace
{
bool isChoice (int percent) { return std::find (choices.begin(), choices.end(), percent) != choices.end(); }

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

int remembered()
{
    const auto file = settingsFile();
    // A settings file is small: anything larger is not one of ours.
    if (!file.existsAsFile() || file.getSize() > 65536)
        return 0;
    juce::PropertiesFile settings (file, fileOptions());
    const int percent = settings.getIntValue ("size", 0);
    return isChoice (percent) ? percent : 0;
}

bool remember (int percent)
{
    if (!isChoice (percent))
        return false;
    const auto file = settingsFile();
    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::PropertiesFile settings (file, fileOptions());
    settings.setValue ("size", percent);
    return settings.save();
}

double desktopScale (const juce::String& xResources, const juce::String& gdkScale)
{
    double scale = 1.0;
    for (const auto& line : juce::StringArray::fromLines (xResources))
        if (line.trimStart().startsWith ("Xft.dpi:"))
        {
            const double dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
            if (dpi >= 48.0 && dpi <= 960.0)
                scale = std::max (scale, dpi / 96.0);
        }
    const int gdk = gdkScale.trim().getIntValue();
    if (gdkScale.trim().containsOnly ("0123456789") && gdk >= 1 && gdk <= 8)
        scale = std::max (scale, (double)gdk);
    return scale;
}

int choiceFor (double desktop, double applied)
{
    const double wanted = 100.0 * desktop / std::max (applied, 0.25);
    int best = 100;
    for (const int c : choices)
        if (std::abs (c - wanted) < std::abs (best - wanted))
            best = c;
    return best;
}
} // namespace windowsize
