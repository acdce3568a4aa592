#include "Effects.h"

namespace kav
{
void Effects::prepare (double rate) { sampleRate = (float) rate; }
void Effects::clear() {}
std::pair<float, float> Effects::process (float left, float right, const Controls&, const std::array<float, 24>&)
{
    return { left, right };
}
} // namespace kav
