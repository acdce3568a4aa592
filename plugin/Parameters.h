#pragma once

#include <array>
#include <string>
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

struct ParameterSpec
{
    std::string id;
    std::string name;
    ParameterKind kind;
    float min, max, defaultValue, step;
    bool automatable;
    std::vector<std::string> choices;
};

constexpr int numParameters = 52;

// The host-visible parameters, in the order the host lists them.
const std::array<ParameterSpec, numParameters>& parameterTable();

extern const std::array<const char*, 4> chordNames;
extern const std::array<const char*, 7> pitchRouteNames;
extern const std::array<const char*, 7> modRouteNames;
} // namespace kav
