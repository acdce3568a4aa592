// Writes PNG pictures of the sound library and both performance tabs, at the editor's opening size and at its
// smallest, cut out of the window as it draws them, into the folder given as argument.

#include "tools/screenshot/Shots.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: kav_panels_screenshots <folder>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    shots::hideOwnSounds();
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    bool ok = true;
    for (const auto& shot : shots::panelShots())
    {
        const auto file = folder.getChildFile (shot.name + ".png");
        const bool written = shots::writePng (shot.render(), file);
        std::cout << (written ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
        ok = ok && written;
    }
    return ok ? 0 : 1;
}
