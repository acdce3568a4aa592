#include "Parameters.h"

#include "../engine/PatternClock.h"
#include "../genome/Controls.h"

namespace kav
{
const std::array<const char*, 4> chordNames{"Off", "Minor", "Suspended", "Dominant 7"};
const std::array<const char*, 7> pitchRouteNames{"Pitch", "Galaxy X",  "Galaxy Y", "Alien",
                                                 "Tone",  "Weirdness", "FX Flood"};
const std::array<const char*, 7> modRouteNames{"Galaxy Growth", "Galaxy Orbit", "Alien",  "Tone",
                                               "Weirdness",     "FX Flood",     "Vibrato"};

namespace
{
ParameterSpec unit (const char* id, const char* name, float def)
{
    return {id, name, ParameterKind::floating, 0.0f, 1.0f, def, 0.0f, true, {}};
}

ParameterSpec integer (const char* id, const char* name, int min, int max, int def, bool automatable)
{
    return {id, name, ParameterKind::integer, (float)min, (float)max, (float)def, 1.0f, automatable, {}};
}

template <size_t N> ParameterSpec choice (const char* id, const char* name, const std::array<const char*, N>& texts)
{
    return {id, name, ParameterKind::choice, 0.0f, (float)(N - 1), 0.0f, 1.0f, true, {texts.begin(), texts.end()}};
}

std::array<ParameterSpec, numParameters> build()
{
    std::vector<ParameterSpec> t;
    t.reserve (numParameters);
    t.push_back (unit ("x", "Galaxy X", 0.5f));
    t.push_back (unit ("y", "Galaxy Y", 0.5f));
    t.push_back (unit ("matter", "Matter", 0.45f));
    t.push_back (unit ("alien", "Alien", 0.3f));
    t.push_back (unit ("motion", "Motion", 0.25f));
    t.push_back (unit ("bloom", "Bloom", 0.45f));
    t.push_back (unit ("space", "Space", 0.35f));
    t.push_back (unit ("gain", "Output", 0.65f));
    t.push_back (integer ("seed", "Constellation seed", 1, 65535, 1, true));
    t.push_back (unit ("depth", "Mutation range", 1.0f));
    t.push_back (unit ("resonator", "Resonator", 0.25f));
    t.push_back (unit ("shatter", "Shatter", 0.0f));
    t.push_back (unit ("halo", "Halo", 0.35f));
    t.push_back (integer ("engine", "Sound engine", 0, 1, 1, false));
    t.push_back (integer ("factory", "Factory sound", -1, 95, 0, false));

    const Controls defaults;
    for (int k = 0; k < 24; ++k)
    {
        auto gene = unit ("", "", defaults.genes[(size_t)k]);
        gene.id = "g" + std::to_string (k);
        gene.name = "Core gene " + std::to_string (k + 1);
        gene.automatable = false;
        t.push_back (gene);
    }

    t.push_back (unit ("weird", "Weirdness", 0.0f));
    t.push_back (unit ("acid", "Acid filter", 0.0f));
    t.push_back (choice ("chord", "Chord voices", chordNames));

    std::array<const char*, numPatterns + 1> patternChoices{};
    patternChoices[0] = "Off";
    for (size_t i = 0; i < patterns.size(); ++i)
        patternChoices[i + 1] = patterns[i].name;
    t.push_back (choice ("pattern", "Held-note pattern", patternChoices));

    t.push_back ({"tempo", "Free tempo", ParameterKind::floating, 70.0f, 220.0f, 145.0f, 0.1f, true, {}});
    t.push_back ({"sync", "Host sync", ParameterKind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, true, {}});
    t.push_back (unit ("stepGate", "Pattern gate", 0.58f));
    t.push_back (choice ("pitchRoute", "Pitch wheel destination", pitchRouteNames));
    t.push_back (choice ("modRoute", "Mod wheel destination", modRouteNames));
    t.push_back (integer ("bendRange", "Pitch bend semitones", 1, 24, 2, true));
    t.push_back (unit ("pitchDepth", "Pitch wheel depth", 1.0f));
    t.push_back (unit ("modDepth", "Mod wheel depth", 0.85f));
    t.push_back (unit ("vibrato", "Captured vibrato", 0.0f));

    std::array<ParameterSpec, numParameters> out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::move (t[i]);
    return out;
}
} // namespace

const std::array<ParameterSpec, numParameters>& parameterTable()
{
    static const auto table = build();
    return table;
}
} // namespace kav
