#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Parameters.h"

namespace kav
{
// Which MIDI controller drives which parameter (by its row in the parameter table). The message thread learns,
// forgets and restores; the audio thread reads, and completes a learn when the awaited controller arrives. Every
// entry is an atomic of its own, so neither side ever waits for the other.
class ControllerBindings
{
public:
    static constexpr int numControllers = 128;

    ControllerBindings();

    // Controllers 1 (mod wheel), 64 (sustain) and 120-127 (channel mode) keep their fixed meaning.
    static bool learnable (int controller);

    // The parameter `controller` drives, or -1.
    int parameterOf (int controller) const;
    // The controller that drives `parameter`, or -1.
    int controllerOf (int parameter) const;

    // Only parameters a host may automate can be learned.
    static bool learnableParameter (int parameter);

    // Binds a controller to a parameter: the controller leaves any parameter it drove and the parameter any
    // controller that drove it. Unlearnable controllers and parameters are ignored.
    void bind (int controller, int parameter);
    void forgetParameter (int parameter);
    void forgetAll();

    // The next learnable controller that arrives binds to `parameter`; -1 stops waiting.
    void learn (int parameter);
    int learning() const { return learningParameter.load (std::memory_order_acquire); }

    // Audio thread: a controller arrived. Completes a pending learn, then says which parameter it drives (-1: none).
    int controllerArrived (int controller);

    // Every binding as (controller, parameter), by controller.
    std::vector<std::pair<int, int>> list() const;

private:
    std::array<std::atomic<int>, numControllers> parameterFor;
    std::atomic<int> learningParameter{-1};
};

// A controller's 0..127 over a parameter's whole range, as a plain value; stepped parameters land on their nearest
// step.
float controllerValue (const ParameterSpec& parameter, int value);

// The latest value the audio thread gave each parameter (a learned controller), until the message thread tells the
// host. One value per parameter, so a fast controller never queues up and the host always ends at the last value.
class PendingParameterValues
{
public:
    PendingParameterValues();

    // Audio thread.
    void set (int parameter, float normalised);
    // Message thread: the value to tell the host, if one arrived since the last take.
    bool take (int parameter, float& normalised);

private:
    std::array<std::atomic<float>, numParameters> values;
    std::array<std::atomic<bool>, numParameters> changed;
};
} // namespace kav
