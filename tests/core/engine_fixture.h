#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace kavtest
{
// What the owner does when playback is prepared: rates, buffers, panic, snap.
inline void prepareEngine (kav::Engine& e, double rate, const kav::Controls& c)
{
    const double r = std::clamp (rate, 8000.0, 192000.0);
    e.sampleRate = r;
    e.controlCoef = (float)(1.0 - std::exp (-1.0 / (0.018 * r)));
    e.genomeCoef = (float)(1.0 - std::exp (-32.0 / (0.022 * r)));
    e.legacy.prepare (r);
    e.effects.prepare (e.sampleRate);
    e.clock.sampleRate = r;
    e.panic();
    e.snap (c);
}
} // namespace kavtest
