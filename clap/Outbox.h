#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kavclap
{
// Parameter changes made inside the instrument (its window, MIDI learn, factory sounds) on their way to the host.
// Any thread but the audio thread writes; the audio thread (or the main thread while the host does not process)
// takes them. Lock-free and without allocation: one slot per parameter, so a value moved many times between two
// blocks reaches the host once, at its latest, inside the gestures that were opened and closed around it.
template <std::size_t count> class Outbox
{
public:
    enum class Kind
    {
        begin,
        value,
        end
    };

    void begin (std::size_t index)
    {
        slots[index].open.store (true);
        slots[index].flags.fetch_or (beginFlag);
    }

    void value (std::size_t index, double plain)
    {
        slots[index].plain.store (plain);
        slots[index].flags.fetch_or (valueFlag);
    }

    void end (std::size_t index)
    {
        slots[index].open.store (false);
        slots[index].flags.fetch_or (endFlag);
    }

    bool pending() const
    {
        for (const auto& s : slots)
            if (s.flags.load() != 0)
                return true;
        return false;
    }

    // Hands every pending change to `emit (index, kind, plain)` in an order the host can follow: a gesture that
    // was closed and opened again since the last take ends before it begins again, and a value lands inside the
    // gesture it was made in.
    template <typename Emit> void take (Emit&& emit)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            auto& s = slots[i];
            const auto f = s.flags.exchange (0);
            const bool openNow = s.open.load();
            if (f == 0 && !(told[i] && !openNow))
                continue;
            if (told[i] && (f & beginFlag) != 0 && (f & endFlag) != 0)
            {
                emit (i, Kind::end, 0.0);
                told[i] = false;
            }
            if (!told[i] && (f & beginFlag) != 0)
            {
                emit (i, Kind::begin, 0.0);
                told[i] = true;
            }
            if ((f & valueFlag) != 0)
                emit (i, Kind::value, s.plain.load());
            if (told[i] && !openNow)
            {
                emit (i, Kind::end, 0.0);
                told[i] = false;
            }
        }
    }

private:
    static constexpr std::uint32_t beginFlag = 1, valueFlag = 2, endFlag = 4;
    struct Slot
    {
        std::atomic<std::uint32_t> flags{0};
        std::atomic<bool> open{false};
        std::atomic<double> plain{0.0};
    };
    std::array<Slot, count> slots{};
    // The gestures the host has been told are open; the taker's own.
    std::array<bool, count> told{};
};
} // namespace kavclap
