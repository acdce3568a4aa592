#pragma once

#include "Controls.h"

#include <array>
#include <cstdint>

namespace kav
{
using Genome = std::array<float, numGenes>;

// Stateless seeded hash in [0, 1]: the output permutation of the PCG hash.
float hash01 (std::uint32_t seed, std::uint32_t stream, std::uint32_t index);

// Species profile `profile` (clamped to 0..7) jittered by `seed`.
std::array<float, numGenes> makeCore (int profile, int seed);

// Name of species `index` clamped to 0..7.
const char* species (int index);

// The 24 genes the voices and effects read, from the core genes, the star and the seed.
Genome genome (const Controls& c);
} // namespace kav
