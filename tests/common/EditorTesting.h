#pragma once

// What the editor and panel tests share: parameters set as a host would, the framework's own mouse and message
// paths, and ways to find and look at what a component draws.

#include "plugin/Plugin.h"
#include "tests/common/ScopedDataHome.h"
#include "tools/screenshot/Shots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
// The framework's own message pump (it has no public one while modal loops are off).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace test
{
// Delivers the queued asynchronous notifications (text changes, button clicks).
inline void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// The screenshot tool's own, so the pictures and the tests set sounds up alike.
using shots::buttonCalled;
using shots::setPlain;

inline float raw (KaveluneProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// A mouse event as the framework would deliver it to `c`, in c's own coordinates; `downAt` is where the button
// went down, if elsewhere.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {},
                               std::optional<juce::Point<float>> downAt = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downAt.value_or (at);
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), at, mods.withFlags (juce::ModifierKeys::leftButtonModifier),
        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down);
}

// A press and release on the component's centre: the framework's own click path (a button's enablement and
// toggling, a list row's selection).
inline void click (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouse (c, centre));
    c.mouseUp (mouse (c, centre));
}

// The editable text box of a slider, as the player types into it.
inline juce::Label* textBoxOf (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

inline void type (juce::Slider& s, const juce::String& text)
{
    auto* box = textBoxOf (s);
    box->showEditor();
    box->getCurrentTextEditor()->setText (text, false);
    box->hideEditor (false);
}

// Host change gestures on a set of parameters, in the order they happen: "x+" begins, "x-" ends.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    GestureLog (KaveluneProcessor& p, std::initializer_list<const char*> ids) : processor (p)
    {
        for (auto* id : ids)
        {
            auto* param = p.parameters.getParameter (id);
            param->addListener (this);
            watched.push_back ({param, id});
        }
    }

    ~GestureLog() override
    {
        for (auto& w : watched)
            w.first->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int index, bool starting) override
    {
        for (auto& w : watched)
            if (w.first->getParameterIndex() == index)
                events.push_back (w.second + (starting ? "+" : "-"));
    }

    int open() const
    {
        int n = 0;
        for (auto& e : events)
            n += e.back() == '+' ? 1 : -1;
        return n;
    }

    KaveluneProcessor& processor;
    std::vector<std::pair<juce::AudioProcessorParameter*, std::string>> watched;
    std::vector<std::string> events;
};

// Renders into an image and notes the colour and bounds of every filled shape.
struct RecordingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    struct Fill
    {
        juce::Rectangle<float> bounds;
        juce::Colour colour; // transparent black for gradients
    };

    explicit RecordingRenderer (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFill (const juce::FillType& f) override
    {
        current = f.isColour() ? f.colour : juce::Colour();
        juce::LowLevelGraphicsSoftwareRenderer::setFill (f);
    }
    void saveState() override
    {
        saved.push_back (current);
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }
    void restoreState() override
    {
        if (!saved.empty())
        {
            current = saved.back();
            saved.pop_back();
        }
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        fills.push_back ({path.getBoundsTransformed (t), current});
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    juce::Colour current;
    std::vector<juce::Colour> saved;
    std::vector<Fill> fills;
};

template <typename T> T* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return dynamic_cast<T*> (c);
    return nullptr;
}

// Whether two pictures are the same to the pixel.
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace test
