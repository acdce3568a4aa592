#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made on the thread that armed it, while it is armed.
namespace allocations
{
void arm();
std::size_t disarm();
} // namespace allocations
