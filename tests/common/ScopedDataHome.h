#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace test
{
// A fresh data folder while it lives: XDG_DATA_HOME points into it, so the player's sound folder is empty
// (and missing) until a test writes there.
struct ScopedDataHome
{
    ScopedDataHome()
    {
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            before = old;
        folder.createDirectory();
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedDataHome()
    {
        if (before.has_value())
            setenv ("XDG_DATA_HOME", before->c_str(), 1);
        else
            unsetenv ("XDG_DATA_HOME");
        folder.deleteRecursively();
    }

    juce::File sounds() const { return folder.getChildFile ("kavelune/sounds"); }

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kav-data", "");
    std::optional<std::string> before;
};
} // namespace test
