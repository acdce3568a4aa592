/*
 * Turns a control record into the 24 genes by placing the star (x, y) around the centre. Its angle
 * picks two neighbouring species of eight and a blend weight between them. Each species gets its
 * own seeded target, and the current genes move toward the blended target by an amount set by
 * distance and depth. An optional weird stage then pushes the genes further. hash01 is the only
 * source of variation, so equal controls give equal genomes.
 */
#include "Genome.h"

#include <algorithm>
#include <cmath>

namespace kav
{
namespace
{
float clamp01 (float v) { return std::min (1.0f, std::max (0.0f, v)); }

// One row per species, in the order of names, of 24 base gene values in 0..1; makeCore jitters row
// p.
constexpr float profiles[8][24] = {
    {0.85f, 0.16f, 0.04f, 0.01f, 0.22f, 0.12f, 0.04f, 0.02f, 0.67f, 0.12f, 0.20f, 0.54f,
     0.60f, 0.83f, 0.65f, 0.56f, 0.16f, 0.04f, 0.22f, 0.05f, 0.00f, 0.78f, 0.62f, 0.12f},
    {1.00f, 0.02f, 0.00f, 0.00f, 0.64f, 0.73f, 0.03f, 0.12f, 0.91f, 0.10f, 0.42f, 0.00f,
     0.70f, 0.03f, 0.67f, 0.05f, 0.04f, 0.00f, 0.42f, 0.25f, 0.03f, 0.58f, 0.37f, 0.08f},
    {0.16f, 0.93f, 0.56f, 0.00f, 0.11f, 0.20f, 0.66f, 0.10f, 0.35f, 0.68f, 0.12f, 0.00f,
     0.22f, 0.72f, 0.05f, 0.15f, 0.02f, 0.10f, 0.38f, 0.16f, 0.05f, 0.04f, 0.10f, 0.12f},
    {0.44f, 0.72f, 0.12f, 0.10f, 0.33f, 0.10f, 0.05f, 0.00f, 0.77f, 0.36f, 0.54f, 0.38f,
     0.55f, 0.87f, 0.65f, 0.72f, 0.92f, 0.04f, 0.20f, 0.16f, 0.00f, 0.83f, 0.43f, 0.28f},
    {0.18f, 0.16f, 0.11f, 0.83f, 0.79f, 0.42f, 0.18f, 0.22f, 0.63f, 0.57f, 0.74f, 0.48f,
     0.63f, 0.81f, 0.76f, 0.62f, 0.64f, 0.20f, 0.39f, 0.77f, 0.72f, 0.72f, 0.54f, 0.64f},
    {0.24f, 0.65f, 0.74f, 0.03f, 0.42f, 0.31f, 0.34f, 0.32f, 0.74f, 0.43f, 0.38f, 0.02f,
     0.32f, 0.68f, 0.18f, 0.27f, 0.12f, 0.93f, 0.74f, 0.43f, 0.25f, 0.20f, 0.82f, 0.20f},
    {0.54f, 0.78f, 0.08f, 0.07f, 0.31f, 0.24f, 0.08f, 0.02f, 0.69f, 0.46f, 0.26f, 0.00f,
     0.29f, 0.02f, 0.34f, 0.25f, 0.16f, 0.03f, 0.48f, 0.67f, 0.05f, 0.39f, 0.48f, 0.10f},
    {0.15f, 0.47f, 0.34f, 0.26f, 0.90f, 0.91f, 0.77f, 0.88f, 0.85f, 0.77f, 0.83f, 0.07f,
     0.48f, 0.47f, 0.45f, 0.75f, 0.60f, 0.67f, 0.85f, 0.88f, 0.83f, 0.56f, 0.76f, 0.80f},
};

constexpr const char* names[8] = {"AURORA", "CRYSTAL", "FERAL", "CHOIR", "DUST", "PULSAR", "RELIC", "CHIMERA"};
} // namespace

// Wrapping products of seed, stream + 1 and index + 1 are mixed, and the top four bits choose a
// shift of 4 to 19. The low 24 bits divided by 2^24 − 1 give a value in [0, 1], both ends
// reachable.
float hash01 (std::uint32_t seed, std::uint32_t stream, std::uint32_t index)
{
    const std::uint32_t s = seed * 747796405u + (stream + 1u) * 2891336453u + (index + 1u) * 277803737u;
    const std::uint32_t w = (s ^ (s >> ((s >> 28) + 4u))) * 277803737u;
    const std::uint32_t v = (w ^ (w >> 22)) & 0xFFFFFFu;
    return (float)v / 16777215.0f;
}

std::array<float, 24> makeCore (int profile, int seed)
{
    const int p = std::clamp (profile, 0, 7);
    std::array<float, 24> g{};
    for (int k = 0; k < 24; ++k)
    {
        // Genes 3, 11 and 13 move at most ±0.0375 and the rest ±0.09. For example, a base of 0.85
        // with a hash of 1 becomes 0.94.
        const float amp = (k == 3 || k == 11 || k == 13) ? 0.075f : 0.18f;
        g[(size_t)k] =
            clamp01 (profiles[p][k] + (hash01 ((std::uint32_t)seed, (std::uint32_t)p, (std::uint32_t)k) - 0.5f) * amp);
    }
    return g;
}

const char* species (int index) { return names[std::clamp (index, 0, 7)]; }

Genome genome (const Controls& c)
{
    const auto seed = (std::uint32_t)c.seed;
    const float dx = c.x - 0.5f;
    const float dy = c.y - 0.5f;

    // Adding a quarter turn and wrapping puts a in [0, 2π), and scaling by 4/π puts pos in [0, 8).
    // With dx = 0.2 and dy = 0, pos is 2, which selects species 2 with t = 0.
    float a = std::atan2 (dy, dx) + 1.5707964f;
    if (a < 0.0f)
        a += 6.2831855f;
    const float pos = a * 1.2732395f;

    // The % 8 catches pos rounding up to exactly 8 when a lands on 2π.
    const int s0 = ((int)pos) % 8;
    const int s1 = (s0 + 1) % 8;
    const float t = pos - std::floor (pos);
    // Smoothstep of t, so t = 0.25 gives w = 0.15625 and the blend eases in and out of each
    // species.
    const float w = (t * t) * (3.0f - 2.0f * t);

    auto target = [&] (int p)
    {
        auto T = makeCore (p, c.seed);
        for (std::uint32_t k = 0; k < 24; ++k)
            T[k] = clamp01 (T[k] + (hash01 (seed, (std::uint32_t)p + 19u, k) - 0.5f) * 0.4f);
        return T;
    };
    const auto T0 = target (s0);
    const auto T1 = target (s1);

    const float r = clamp01 (std::hypot (dx, dy) / 0.39f);
    // r reaches 1 at distance 0.39 and stays there. At the centre amt is 0 and the genes come back
    // unchanged; r = 0.5 with depth 1 gives amt ≈ 0.61.
    const float amt = std::clamp (c.depth, 0.0f, 1.0f) * std::pow (r, 0.72f);

    Genome out{};
    for (size_t k = 0; k < 24; ++k)
    {
        const float m = T0[k] + (T1[k] - T0[k]) * w;
        out[k] = c.genes[k] + (m - c.genes[k]) * amt;
    }

    // Scaled by amt, so weird does nothing at the centre, and genes 11 to 14 are never touched.
    // The hashed part depends only on s0 and changes when the star crosses into the next sector,
    // while the sine part varies smoothly with pos.
    if (c.weird > 0.0f)
    {
        const float wa = std::min (c.weird, 1.0f) * amt;
        for (int l = 0; l < 24; ++l)
        {
            if (l >= 11 && l <= 14)
                continue;
            const float d = std::sin (amt * 7.1f + ((float)(l + 1) * 1.71f + pos * 2.3f));
            const float u = hash01 (seed, (std::uint32_t)s0 + 47u, (std::uint32_t)l);
            out[(size_t)l] = clamp01 (out[(size_t)l] + ((u - 0.5f) * 1.2f + d * 0.22f) * wa);
        }
        out[7] = clamp01 (out[7] + 0.35f * wa);
        out[5] = clamp01 (out[5] + 0.4f * wa);
        out[6] = clamp01 (out[6] + 0.3f * wa);
        out[16] = clamp01 (out[16] + 0.25f * wa);
    }
    return out;
}
} // namespace kav
