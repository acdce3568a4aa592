#pragma once

#include <array>

namespace kav
{
std::array<float, 24> makeCore (int profile, int seed);
}

namespace kavlegacy
{
// The first version's control record; kav::Controls extends it, so the legacy
// engine takes a kav::Controls as it is.
struct Controls
{
    float x = 0.5f;
    float y = 0.5f;
    float matter = 0.45f;
    float alien = 0.3f;
    float motion = 0.25f;
    float bloom = 0.45f;
    float space = 0.35f;
    float gain = 0.65f;
    int seed = 1;
};
} // namespace kavlegacy

namespace kav
{
// Every sound-shaping parameter as plain values; copied freely, no heap memory.
struct Controls : kavlegacy::Controls
{
    float depth = 1.0f;
    float resonator = 0.25f;
    float shatter = 0.0f;
    float halo = 0.35f;
    int engine = 1;
    float weird = 0.0f;
    float acid = 0.0f;
    float stepGate = 0.58f;
    float tempo = 145.0f;
    float pitchDepth = 1.0f;
    float modDepth = 0.85f;
    float vibrato = 0.0f;
    int pattern = 0;
    int chord = 0;
    int pitchRoute = 0;
    int modRoute = 0;
    int bendRange = 2;
    bool sync = true;
    std::array<float, 24> genes = makeCore (0, 31);
};
} // namespace kav
