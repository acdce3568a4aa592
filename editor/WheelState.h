#pragma once

#include "../plugin/Plugin.h"

// The wheel positions the views show. An on-screen move that no audio block has taken yet already counts:
// a host that is not processing audio must not make a latched wheel look as if it had sprung back.
inline float shownPitchWheel (const KaveluneProcessor& p)
{
    return p.screenPitchMoved.load() ? p.screenPitch.load() : p.pitchWheel.load();
}

inline float shownModWheel (const KaveluneProcessor& p)
{
    return p.screenModMoved.load() ? p.screenMod.load() : p.modWheel.load();
}
