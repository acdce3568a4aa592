/*
 * Bends a Controls record by the two wheels. The pitch wheel, clamped to -1..1 and scaled by
 * pitchDepth, pushes one destination up or down as pitchRoute chooses; the mod wheel, clamped to
 * 0..1 and scaled by modDepth, either moves the galaxy star or raises a control as modRoute
 * chooses. Every control written is clamped to 0..1, and the record comes in and goes out by
 * value, so the caller's copy is left alone.
 */
#include "Wheels.h"

#include "../genome/Genome.h"

#include <algorithm>
#include <cmath>

namespace kav
{
namespace
{
constexpr float twoPi = 6.2831855f;
// The galaxy disc's radius in the x/y plane, as the genome reads it.
constexpr float galaxyRadius = 0.39f;

float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }

// Sets the star at `radius` times the disc radius from the centre (0.5, 0.5) at angle theta;
// radius 1 at theta 0 gives x = 0.89.
void placeStar (Controls& c, float radius, float theta)
{
    c.x = 0.5f + galaxyRadius * radius * cosf (theta);
    c.y = 0.5f + galaxyRadius * radius * sinf (theta);
}

// A negative v, from the pitch wheel below centre, lowers all four together.
void flood (Controls& c, float v)
{
    c.resonator = clamp01 (c.resonator + 0.6f * v);
    c.shatter = clamp01 (c.shatter + 0.6f * v);
    c.space = clamp01 (c.space + 0.5f * v);
    c.halo = clamp01 (c.halo + 0.5f * v);
}
} // namespace

Controls applyWheels (Controls c, float pitch, float mod)
{
    if (c.pitchRoute >= pitchToGalaxyX && c.pitchRoute <= pitchToFlood)
    {
        // For example, pitch 0.5 with depth 0.8 gives v 0.4; routed to galaxy X, x 0.5 becomes
        // 0.7.
        const float v = std::clamp (pitch, -1.0f, 1.0f) * c.pitchDepth;
        switch (c.pitchRoute)
        {
        case pitchToGalaxyX:
            c.x = clamp01 (c.x + 0.5f * v);
            break;
        case pitchToGalaxyY:
            c.y = clamp01 (c.y + 0.5f * v);
            break;
        case pitchToAlien:
            c.alien = clamp01 (c.alien + 0.65f * v);
            break;
        case pitchToTone:
            c.matter = clamp01 (c.matter + 0.65f * v);
            break;
        case pitchToWeirdness:
            c.weird = clamp01 (c.weird + 0.75f * v);
            break;
        case pitchToFlood:
            flood (c, v);
            break;
        default:
            break;
        }
    }

    const float a = std::clamp (mod, 0.0f, 1.0f) * c.modDepth;
    // At rest nothing is touched, not even a star that growth or orbit would move.
    if (a == 0.0f)
        return c;

    const float dx = c.x - 0.5f;
    const float dy = c.y - 0.5f;
    // Distance from the centre as a share of the disc radius, capped at 1 so a star outside the
    // disc counts as on its edge.
    const float r = clamp01 (hypotf (dx, dy) / galaxyRadius);
    switch (c.modRoute)
    {
    case modToGrowth:
    {
        // A star at the centre has no direction of its own; the seed lends it one.
        const float theta = r < 0.01f ? hash01 ((std::uint32_t)c.seed, 31, 4) * twoPi : atan2f (dy, dx);
        // Moves the star outward by a share of the way left to the edge: r 0.2 with a 0.5 gives
        // 0.2 + 0.8 × 0.5 = 0.6.
        placeStar (c, r + (1.0f - r) * a, theta);
        break;
    }
    case modToOrbit:
        // At a = 1 the turn is a whole circle. A star nearer than 0.15 is first set out at 0.15,
        // so a star at the centre still travels round a circle.
        placeStar (c, std::max (r, 0.15f), atan2f (dy, dx) + a * twoPi);
        break;
    case modToAlien:
        c.alien = clamp01 (c.alien + 0.8f * a);
        break;
    case modToTone:
        c.matter = clamp01 (c.matter + 0.8f * a);
        break;
    case modToWeirdness:
        c.weird = clamp01 (c.weird + a);
        break;
    case modToFlood:
        flood (c, a);
        break;
    case modToVibrato:
        c.vibrato = clamp01 (c.vibrato + a);
        break;
    default:
        break;
    }
    return c;
}
} // namespace kav
