#include "MidiLearn.h"

#include <cstring>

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

LearnedValues::LearnedValues()
{
    for (auto& l : latest)
        l.store (0);
    for (auto& h : handedOn)
        h.store (0);
}

void LearnedValues::set (int parameter, float normalised, float plainValue)
{
    if (parameter < 0 || parameter >= numParameters)
        return;
    const auto i = (size_t)parameter;
    ++sent[i];
    std::uint32_t bits = 0;
    std::memcpy (&bits, &normalised, sizeof bits);
    latest[i].store ((std::uint64_t)sent[i] << 32 | bits, std::memory_order_release);
    plain[i] = plainValue;
    active[i] = true;
}

void LearnedValues::clear() { active.fill (false); }

bool LearnedValues::take (int parameter, float& normalised)
{
    if (parameter < 0 || parameter >= numParameters)
        return false;
    const auto i = (size_t)parameter;
    const auto word = latest[i].load (std::memory_order_acquire);
    const auto serial = (std::uint32_t) (word >> 32);
    if (serial == taken[i])
        return false;
    taken[i] = serial;
    const auto bits = (std::uint32_t)word;
    std::memcpy (&normalised, &bits, sizeof normalised);
    return true;
}

void LearnedValues::handedOnTaken (int parameter)
{
    if (parameter >= 0 && parameter < numParameters)
        handedOn[(size_t)parameter].store (taken[(size_t)parameter], std::memory_order_release);
}
} // namespace kav
