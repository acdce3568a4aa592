#pragma once

#include <array>

namespace kav
{
// Core genes of a sound and genes of a genome.
constexpr int numGenes = 24;

std::array<float, numGenes> makeCore (int profile, int seed);

// Values of "engine".
enum EngineMode : int
{
    legacyEngine = 0, // the first version's
    currentEngine = 1,
};

// Values of "pitchRoute", in the order of its choices.
enum PitchRoute : int
{
    pitchToPitch = 0,
    pitchToGalaxyX,
    pitchToGalaxyY,
    pitchToAlien,
    pitchToTone,
    pitchToWeirdness,
    pitchToFlood,
    numPitchRoutes
};

// Values of "modRoute", in the order of its choices.
enum ModRoute : int
{
    modToGrowth = 0,
    modToOrbit,
    modToAlien,
    modToTone,
    modToWeirdness,
    modToFlood,
    modToVibrato,
    numModRoutes
};
} // namespace kav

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
    int engine = currentEngine;
    float weird = 0.0f;
    float acid = 0.0f;
    float stepGate = 0.58f;
    float tempo = 145.0f;
    float pitchDepth = 1.0f;
    float modDepth = 0.85f;
    float vibrato = 0.0f;
    int pattern = 0;
    int chord = 0;
    int pitchRoute = pitchToPitch;
    int modRoute = modToGrowth;
    int bendRange = 2;
    bool sync = true;
    std::array<float, numGenes> genes = makeCore (0, 31);
};
} // namespace kav
