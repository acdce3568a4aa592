#pragma once

#include "engine/Engine.h"

namespace kavtest
{
// What the owner does when playback is prepared: rates, buffers, panic, snap.
inline void prepareEngine (kav::Engine& e, double rate, const kav::Controls& c)
{
    e.prepare (rate);
    e.snap (c);
}
} // namespace kavtest
