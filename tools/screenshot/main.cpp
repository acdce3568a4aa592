// Renders the editor into PNG files, without opening a window:
//   kavelune-screenshot [output folder]
// One picture per size (default and minimum) and per sound (factory, mutated star, legacy engine).

#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
void setPlain (KaveluneProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

bool render (const juce::File& folder, const juce::String& sound, int width, int height,
             const std::function<void (KaveluneProcessor&)>& prepare)
{
    KaveluneProcessor processor;
    prepare (processor);

    Editor editor (processor);
    editor.setSize (width, height);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());

    const auto file =
        folder.getChildFile ("editor-" + juce::String (width) + "x" + juce::String (height) + "-" + sound + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "screenshots");
    if (!folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const std::pair<const char*, std::function<void (KaveluneProcessor&)>> sounds[] = {
        {"factory", [] (KaveluneProcessor&) {}},
        {"mutated",
         [] (KaveluneProcessor& p)
         {
             setPlain (p, "x", 0.78f);
             setPlain (p, "y", 0.31f);
         }},
        {"legacy", [] (KaveluneProcessor& p) { setPlain (p, "engine", 0.0f); }},
    };

    bool ok = true;
    for (const auto& [name, prepare] : sounds)
        for (const auto& size : {std::make_pair (1280, 860), std::make_pair (900, 650)})
            ok = render (folder, name, size.first, size.second, prepare) && ok;
    return ok ? 0 : 1;
}
