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

// Values learned controllers gave parameters on the audio thread, on their way to the message thread, which hands
// them to the host as automation. Until a value has been handed on, the audio thread keeps playing it over the
// parameter's own (older) value; once handed on, the parameter holds it and the host's later changes count again.
class LearnedValues
{
public:
    LearnedValues();

    // Audio thread: a controller set `parameter` to `normalised`, which plays as `plain`.
    void set (int parameter, float normalised, float plain);
    // Audio thread: calls apply (parameter, plain) for each value not handed on yet.
    template <typename Apply> void playPending (Apply&& apply)
    {
        for (int p = 0; p < numParameters; ++p)
        {
            const auto i = (size_t)p;
            if (!active[i])
                continue;
            if (handedOn[i].load (std::memory_order_acquire) == sent[i])
                active[i] = false;
            else
                apply (p, plain[i]);
        }
    }
    // Audio thread: forgets what was not handed on (the parameters' own values play again).
    void clear();

    // Message thread: the value to hand on, if one arrived since the last take.
    bool take (int parameter, float& normalised);
    // Message thread: the value last taken for `parameter` is the parameter's own now.
    void handedOnTaken (int parameter);

private:
    // The normalised value's bits and its serial number, in one word so they are read together.
    std::array<std::atomic<std::uint64_t>, numParameters> latest;
    std::array<std::atomic<std::uint32_t>, numParameters> handedOn;
    // The audio thread's own.
    std::array<std::uint32_t, numParameters> sent{};
    std::array<float, numParameters> plain{};
    std::array<bool, numParameters> active{};
    // The message thread's own.
    std::array<std::uint32_t, numParameters> taken{};
};
} // namespace kav
