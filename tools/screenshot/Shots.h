#pragma once

// The pictures of the window and its panels, drawn without a display: written by kavelune-screenshot and
// kav_panels_screenshots, and compared with the stored reference pictures by the editor tests.

#include "editor/Performance.h"
#include "editor/PluginEditor.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace shots
{
struct Shot
{
    juce::String name; // the file name without ".png"
    std::function<juce::Image()> render;
};

// The pictures show the factory library alone: the player's own sounds would change the list and its count.
inline void hideOwnSounds()
{
    const auto none = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kavelune-no-own-sounds", "");
    setenv ("XDG_DATA_HOME", none.getFullPathName().toRawUTF8(), 1);
}

inline void setPlain (KaveluneProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;
    return nullptr;
}

inline juce::Button* buttonCalled (juce::Component& parent, const juce::String& caption)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == caption)
            return b;
    return nullptr;
}

// The window at a size, for a sound set up by `prepare`.
inline std::vector<Shot> editorShots()
{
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

    std::vector<Shot> shots;
    for (const auto& [sound, prepare] : sounds)
        for (const auto& [w, h] : {std::make_pair (1280, 860), std::make_pair (900, 650)})
            shots.push_back ({"editor-" + juce::String (w) + "x" + juce::String (h) + "-" + sound,
                              [w = w, h = h, prepare = prepare]
                              {
                                  KaveluneProcessor processor;
                                  prepare (processor);
                                  Editor editor (processor);
                                  editor.setSize (w, h);
                                  return editor.createComponentSnapshot (editor.getLocalBounds());
                              }});
    return shots;
}

// The performance tabs and the sound library, cut out of the window as it shows them: built, placed and drawn
// by the editor with its own look.
inline std::vector<Shot> panelShots()
{
    struct Setup
    {
        bool legacy;
        int width, height;
    };
    const auto prepare = [] (KaveluneProcessor& processor, bool legacy)
    {
        processor.loadFactoryPreset (57, true); // "Goa Slide Loop": a pattern with rests
        processor.displayStep = 4;
        processor.displayLocked = true;
        processor.displayHostTempo = true;
        processor.displayTempo = 138.0f;
        processor.pitchWheel = 0.35f;
        processor.modWheel = 0.6f;
        if (legacy)
        {
            processor.loadFactoryPreset (0, true);
            setPlain (processor, "engine", 0.0f);
            processor.displayStep = -1; // the legacy engine runs no pattern
            processor.displayLocked = false;
        }
    };
    const auto cut = [prepare] (Setup s, const char* part, int tab)
    {
        return [=]
        {
            KaveluneProcessor processor;
            prepare (processor, s.legacy);
            Editor editor (processor);
            editor.setSize (s.width, s.height);
            auto* target = childNamed (editor, part);
            if (tab >= 0)
            {
                buttonCalled (editor, "PERFORM")->setToggleState (true, juce::sendNotificationSync);
                dynamic_cast<kavui::PerformancePanel*> (target)->tabs.setCurrentTabIndex (tab);
            }
            // Where the window shows it, after the window's scale.
            return editor.createComponentSnapshot (editor.getLocalArea (target, target->getLocalBounds()));
        };
    };

    const Setup large{false, 1280, 860}, small{false, 900, 650}, legacy{true, 1280, 860};
    return {
        {"wheels", cut (large, "performancePanel", 0)},         {"rhythm", cut (large, "performancePanel", 1)},
        {"browser", cut (large, "presetBrowser", -1)},          {"wheels-small", cut (small, "performancePanel", 0)},
        {"rhythm-small", cut (small, "performancePanel", 1)},   {"browser-small", cut (small, "presetBrowser", -1)},
        {"wheels-legacy", cut (legacy, "performancePanel", 0)}, {"rhythm-legacy", cut (legacy, "performancePanel", 1)},
    };
}

// The way back, for the manual: the window after a walk of the star through six places, and after a click on the
// trail's second dot, which brought back the sound there.
inline std::vector<Shot> storyShots()
{
    const auto walk = [] (KaveluneProcessor& p)
    {
        p.sounds.poll();
        for (const auto& [x, y] :
             {std::make_pair (0.56f, 0.62f), std::make_pair (0.66f, 0.70f), std::make_pair (0.78f, 0.64f),
              std::make_pair (0.84f, 0.50f), std::make_pair (0.80f, 0.36f), std::make_pair (0.70f, 0.28f)})
        {
            setPlain (p, "x", x);
            setPlain (p, "y", y);
            p.sounds.recordWhole();
        }
    };
    const auto shot = [walk] (bool back)
    {
        return [=]
        {
            KaveluneProcessor processor;
            walk (processor);
            if (back)
                processor.sounds.returnTo (processor.sounds.history.at (2));
            Editor editor (processor);
            editor.setSize (1280, 860);
            return editor.createComponentSnapshot (editor.getLocalBounds());
        };
    };
    return {{"story-walk", shot (false)}, {"story-back", shot (true)}};
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace shots
