// Renders the editor into PNG files, without opening a window:
//   kavelune-screenshot [--all] [output folder]
// One picture per size (default and minimum) and per sound (factory, mutated star, legacy engine); with --all
// also the performance tabs and the sound library, which makes the editor tests' reference set:
//   build/tools/kavelune-screenshot --all tests/editor/reference
// With --story instead, the window on the way back through the galaxy, for the manual.

#include "Shots.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    shots::hideOwnSounds();

    bool all = false, story = false;
    juce::String folderName = "screenshots";
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--all")
            all = true;
        else if (arg == "--story")
            story = true;
        else
            folderName = arg;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderName);
    if (!folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    auto shots = story ? shots::storyShots() : shots::editorShots();
    if (all)
        for (auto& s : shots::panelShots())
            shots.push_back (std::move (s));

    bool ok = true;
    for (const auto& shot : shots)
    {
        const auto file = folder.getChildFile (shot.name + ".png");
        if (shots::writePng (shot.render(), file))
        {
            std::cout << file.getFullPathName() << "\n";
        }
        else
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
