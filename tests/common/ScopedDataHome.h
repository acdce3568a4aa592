#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace test
{
// A new, empty folder under the temporary folder, made atomically: test processes running side by side can
// never pick the same one and delete it under each other.
inline juce::File uniqueTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::abort();
    }
    return juce::File (pattern);
}

// A fresh data folder while it lives: XDG_DATA_HOME points into it, so the player's sound folder is empty
// (and missing) until a test writes there.
struct ScopedDataHome
{
    ScopedDataHome()
    {
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            before = old;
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

    const juce::File folder = uniqueTempFolder ("kav-data");
    std::optional<std::string> before;
};
} // namespace test
