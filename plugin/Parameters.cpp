#include "Parameters.h"

#include "../engine/PatternClock.h"
#include "../genome/Presets.h"

namespace kav
{
const std::array<const char*, 4> chordNames{"Off", "Minor", "Suspended", "Dominant 7"};
const std::array<const char*, numPitchRoutes> pitchRouteNames{"Pitch", "Galaxy X",  "Galaxy Y", "Alien",
                                                              "Tone",  "Weirdness", "FX Flood"};
const std::array<const char*, numModRoutes> modRouteNames{"Galaxy Growth", "Galaxy Orbit", "Alien",  "Tone",
                                                          "Weirdness",     "FX Flood",     "Vibrato"};

namespace
{
// Every default comes from the record's own.
float defaultOf (const ControlField& field) { return fieldValue (Controls{}, field); }

ParameterSpec unit (const char* id, const char* name, ControlField field)
{
    return {id, name, ParameterKind::floating, 0.0f, 1.0f, defaultOf (field), 0.0f, true, {}, field};
}

ParameterSpec integer (const char* id, const char* name, int min, int max, ControlField field, bool automatable)
{
    return {id, name, ParameterKind::integer, (float)min, (float)max, defaultOf (field), 1.0f, automatable, {}, field};
}

template <size_t N>
ParameterSpec choice (const char* id, const char* name, const std::array<const char*, N>& texts, ControlField field)
{
    return {id,   name, ParameterKind::choice,        0.0f, (float)(N - 1), defaultOf (field),
            1.0f, true, {texts.begin(), texts.end()}, field};
}

std::array<ParameterSpec, numParameters> build()
{
    std::vector<ParameterSpec> t;
    t.reserve (numParameters);
    t.push_back (unit ("x", "Galaxy X", &Controls::x));
    t.push_back (unit ("y", "Galaxy Y", &Controls::y));
    t.push_back (unit ("matter", "Matter", &Controls::matter));
    t.push_back (unit ("alien", "Alien", &Controls::alien));
    t.push_back (unit ("motion", "Motion", &Controls::motion));
    t.push_back (unit ("bloom", "Bloom", &Controls::bloom));
    t.push_back (unit ("space", "Space", &Controls::space));
    t.push_back (unit ("gain", "Output", &Controls::gain));
    t.back().keptByFactorySounds = true;
    t.push_back (integer ("seed", "Constellation seed", 1, 65535, &Controls::seed, true));
    t.push_back (unit ("depth", "Mutation range", &Controls::depth));
    t.push_back (unit ("resonator", "Resonator", &Controls::resonator));
    t.push_back (unit ("shatter", "Shatter", &Controls::shatter));
    t.push_back (unit ("halo", "Halo", &Controls::halo));
    t.push_back (integer ("engine", "Sound engine", legacyEngine, currentEngine, &Controls::engine, false));
    // The factory sound the record came from; not part of the record itself.
    auto factory = integer ("factory", "Factory sound", -1, numPresets - 1, {}, false);
    factory.defaultValue = 0.0f;
    t.push_back (factory);

    for (int k = 0; k < numGenes; ++k)
    {
        auto gene = unit ("", "", ControlField::coreGene (k));
        gene.id = "g" + std::to_string (k);
        gene.name = "Core gene " + std::to_string (k + 1);
        gene.automatable = false;
        t.push_back (gene);
    }

    t.push_back (unit ("weird", "Weirdness", &Controls::weird));
    t.push_back (unit ("acid", "Acid filter", &Controls::acid));
    t.push_back (choice ("chord", "Chord voices", chordNames, &Controls::chord));

    std::array<const char*, numPatterns + 1> patternChoices{};
    patternChoices[0] = "Off";
    for (size_t i = 0; i < patterns.size(); ++i)
        patternChoices[i + 1] = patterns[i].name;
    t.push_back (choice ("pattern", "Held-note pattern", patternChoices, &Controls::pattern));

    auto tempo = unit ("tempo", "Free tempo", &Controls::tempo);
    tempo.min = 70.0f;
    tempo.max = 220.0f;
    tempo.step = 0.1f;
    t.push_back (tempo);
    auto sync = unit ("sync", "Host sync", &Controls::sync);
    sync.kind = ParameterKind::boolean;
    sync.step = 1.0f;
    t.push_back (sync);
    t.push_back (unit ("stepGate", "Pattern gate", &Controls::stepGate));
    t.push_back (choice ("pitchRoute", "Pitch wheel destination", pitchRouteNames, &Controls::pitchRoute));
    t.push_back (choice ("modRoute", "Mod wheel destination", modRouteNames, &Controls::modRoute));
    t.push_back (integer ("bendRange", "Pitch bend semitones", 1, 24, &Controls::bendRange, true));
    t.push_back (unit ("pitchDepth", "Pitch wheel depth", &Controls::pitchDepth));
    t.push_back (unit ("modDepth", "Mod wheel depth", &Controls::modDepth));
    t.push_back (unit ("vibrato", "Captured vibrato", &Controls::vibrato));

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

int parameterIndex (std::string_view id)
{
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return (int)i;
    return -1;
}

float fieldValue (const Controls& c, const ControlField& field)
{
    if (field.real != nullptr)
        return c.*field.real;
    if (field.integer != nullptr)
        return (float)(c.*field.integer);
    if (field.flag != nullptr)
        return c.*field.flag ? 1.0f : 0.0f;
    if (field.gene >= 0)
        return c.genes[(size_t)field.gene];
    return 0.0f;
}

void setField (Controls& c, const ControlField& field, float value)
{
    if (field.real != nullptr)
        c.*field.real = value;
    else if (field.integer != nullptr)
        c.*field.integer = (int)value;
    else if (field.flag != nullptr)
        c.*field.flag = value >= 0.5f;
    else if (field.gene >= 0)
        c.genes[(size_t)field.gene] = value;
}
} // namespace kav
