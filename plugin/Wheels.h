#pragma once

#include "../genome/Controls.h"

namespace kav
{
// The record bent by the pitch wheel (-1..1) and mod wheel (0..1) along their
// destinations; wheels at rest return it unchanged.
Controls applyWheels (Controls c, float pitch, float mod);
} // namespace kav
