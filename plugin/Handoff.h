#pragma once

#include <atomic>
#include <thread>

namespace kav
{
// One value passed from the threads that make it (the message thread, a host's state thread) to the audio thread,
// which takes it without ever waiting: a writer that finds the audio thread reading waits for it instead. A value
// published before the last one was taken replaces it.
template <typename T> class Handoff
{
public:
    void publish (const T& v)
    {
        for (;;)
        {
            int seen = state.load (std::memory_order_acquire);
            if ((seen == idle || seen == ready) &&
                state.compare_exchange_weak (seen, writing, std::memory_order_acquire, std::memory_order_relaxed))
            {
                value = v;
                state.store (ready, std::memory_order_release);
                return;
            }
            std::this_thread::yield();
        }
    }

    // Audio thread: hands the published value to `use` if there is a new one.
    template <typename Use> bool take (Use&& use)
    {
        int expected = ready;
        if (!state.compare_exchange_strong (expected, reading, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        use (static_cast<const T&> (value));
        state.store (idle, std::memory_order_release);
        return true;
    }

private:
    enum : int
    {
        idle,
        writing,
        ready,
        reading
    };
    std::atomic<int> state{idle};
    T value{};
};
} // namespace kav
