#pragma once

#include <cstddef>
#include <ostream>

// Counts what an audio thread must never do (heap allocations, and taking or waiting on a lock), on the thread
// that armed it, while it is armed.
namespace watch
{
struct Breaches
{
    std::size_t allocations = 0;
    std::size_t waits = 0;

    Breaches& operator+= (const Breaches& other)
    {
        allocations += other.allocations;
        waits += other.waits;
        return *this;
    }
    bool operator== (const Breaches& other) const { return allocations == other.allocations && waits == other.waits; }
};

inline std::ostream& operator<< (std::ostream& out, const Breaches& b)
{
    return out << b.allocations << " allocations, " << b.waits << " locks or waits";
}

void arm();
Breaches disarm();

// Locks and waits are seen only without a sanitizer, which brings its own lock functions; allocations always.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool seesWaits = false;
#else
constexpr bool seesWaits = true;
#endif
} // namespace watch
