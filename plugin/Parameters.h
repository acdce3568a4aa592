#pragma once

#include "../genome/Controls.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kav
{
enum class ParameterKind
{
    floating,
    integer,
    choice,
    boolean
};

// Where a parameter's value lives in a Controls record: a member, a core gene, or nowhere.
struct ControlField
{
    float Controls::*real = nullptr;
    int Controls::*integer = nullptr;
    bool Controls::*flag = nullptr;
    int gene = -1;

    ControlField() = default;
    ControlField (float Controls::*member) : real (member) {}
    ControlField (int Controls::*member) : integer (member) {}
    ControlField (bool Controls::*member) : flag (member) {}
    static ControlField coreGene (int k)
    {
        ControlField f;
        f.gene = k;
        return f;
    }

    bool exists() const { return real != nullptr || integer != nullptr || flag != nullptr || gene >= 0; }
};

struct ParameterSpec
{
    std::string id;
    std::string name;
    ParameterKind kind;
    float min, max, defaultValue, step;
    bool automatable;
    std::vector<std::string> choices;
    ControlField field;
    // The output level stays where the player set it when a factory sound loads.
    bool keptByFactorySounds = false;
};

constexpr int numParameters = 52;

// The host-visible parameters, in the order the host lists them.
const std::array<ParameterSpec, numParameters>& parameterTable();

// The table row of parameter `id`, or -1.
int parameterIndex (std::string_view id);

// A record's value of `field` as the parameter holds it (0 without a field).
float fieldValue (const Controls& c, const ControlField& field);

// Stores a parameter's plain value into `field`: integers truncate, switches are on from 0.5.
void setField (Controls& c, const ControlField& field, float value);

extern const std::array<const char*, 4> chordNames;
extern const std::array<const char*, numPitchRoutes> pitchRouteNames;
extern const std::array<const char*, numModRoutes> modRouteNames;
} // namespace kav
