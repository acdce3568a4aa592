#include "Wheels.h"

namespace kav
{
Controls applyWheels (Controls c, float, float) { return c; }
} // namespace kav
