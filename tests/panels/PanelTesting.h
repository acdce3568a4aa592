#pragma once

#include "plugin/Plugin.h"
#include "tests/common/ScopedDataHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace juce
{
// The framework's own message pump (it has no public one while modal loops are off).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace paneltest
{
using test::ScopedDataHome;

// Delivers the queued asynchronous notifications (text changes, button clicks).
inline void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

inline void setParameter (KaveluneProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float raw (KaveluneProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1)
{
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
            juce::MouseInputSource::defaultPressure,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &c,
            &c,
            juce::Time::getCurrentTime(),
            downAt,
            juce::Time::getCurrentTime(),
            clicks,
            at != downAt};
}

inline void click (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouse (c, centre, centre));
    c.mouseUp (mouse (c, centre, centre));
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
} // namespace paneltest
