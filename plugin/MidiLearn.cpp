#include "MidiLearn.h"

#include <algorithm>
#include <cmath>

namespace kav
{
ControllerBindings::ControllerBindings()
{
    for (auto& p : parameterFor)
        p.store (-1);
}

bool ControllerBindings::learnable (int controller)
{
    return controller >= 0 && controller < 120 && controller != 1 && controller != 64;
}

bool ControllerBindings::learnableParameter (int parameter)
{
    return parameter >= 0 && parameter < numParameters && parameterTable()[(size_t)parameter].automatable;
}

int ControllerBindings::parameterOf (int controller) const
{
    if (controller < 0 || controller >= numControllers)
        return -1;
    return parameterFor[(size_t)controller].load (std::memory_order_acquire);
}

int ControllerBindings::controllerOf (int parameter) const
{
    if (parameter < 0)
        return -1;
    for (int cc = 0; cc < numControllers; ++cc)
        if (parameterFor[(size_t)cc].load (std::memory_order_acquire) == parameter)
            return cc;
    return -1;
}

void ControllerBindings::bind (int controller, int parameter)
{
    if (!learnable (controller) || !learnableParameter (parameter))
        return;
    forgetParameter (parameter);
    parameterFor[(size_t)controller].store (parameter, std::memory_order_release);
}

void ControllerBindings::forgetParameter (int parameter)
{
    for (auto& p : parameterFor)
    {
        int expected = parameter;
        p.compare_exchange_strong (expected, -1, std::memory_order_acq_rel);
    }
}

void ControllerBindings::forgetAll()
{
    for (auto& p : parameterFor)
        p.store (-1, std::memory_order_release);
}

void ControllerBindings::learn (int parameter)
{
    learningParameter.store (learnableParameter (parameter) ? parameter : -1, std::memory_order_release);
}

int ControllerBindings::controllerArrived (int controller)
{
    if (!learnable (controller))
        return -1;
    if (learningParameter.load (std::memory_order_relaxed) >= 0)
    {
        const int parameter = learningParameter.exchange (-1, std::memory_order_acq_rel);
        if (parameter >= 0)
            bind (controller, parameter);
    }
    return parameterOf (controller);
}

std::vector<std::pair<int, int>> ControllerBindings::list() const
{
    std::vector<std::pair<int, int>> bindings;
    for (int cc = 0; cc < numControllers; ++cc)
        if (const int p = parameterOf (cc); p >= 0)
            bindings.emplace_back (cc, p);
    return bindings;
}

float controllerValue (const ParameterSpec& parameter, int value)
{
    const float normalised = (float)std::clamp (value, 0, 127) / 127.0f;
    const float plain = parameter.min + (parameter.max - parameter.min) * normalised;
    if (parameter.step <= 0.0f)
        return plain;
    return std::min (parameter.max,
                     parameter.min + parameter.step * std::floor ((plain - parameter.min) / parameter.step + 0.5f));
}

PendingParameterValues::PendingParameterValues()
{
    for (auto& v : values)
        v.store (0.0f);
    for (auto& c : changed)
        c.store (false);
}

void PendingParameterValues::set (int parameter, float normalised)
{
    if (parameter < 0 || parameter >= numParameters)
        return;
    values[(size_t)parameter].store (normalised, std::memory_order_relaxed);
    changed[(size_t)parameter].store (true, std::memory_order_release);
}

bool PendingParameterValues::take (int parameter, float& normalised)
{
    if (parameter < 0 || parameter >= numParameters ||
        !changed[(size_t)parameter].exchange (false, std::memory_order_acquire))
        return false;
    normalised = values[(size_t)parameter].load (std::memory_order_relaxed);
    return true;
}
} // namespace kav
