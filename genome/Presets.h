#pragma once

#include "Controls.h"

#include <array>

namespace kav
{
struct Preset
{
    const char* name;
    const char* category;
    const char* description;
    int seed;
};

constexpr int numPresets = 96;

// The factory library: entry number = sound number = host program number.
extern const std::array<Preset, numPresets> presets;

constexpr int numCategories = 11;

// Category number 0..10 of factory sound `index` (clamped to 0..95).
int presetCategory (int index);

// Name of category `category` (clamped to 0..10), as its sounds carry it.
const char* categoryName (int category);

// The complete control record of factory sound `index` (clamped to 0..95).
Controls presetControls (int index);
} // namespace kav
