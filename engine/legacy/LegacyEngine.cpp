#include "LegacyEngine.h"

namespace kavlegacy
{
std::array<float, 6> genome (const Controls&) { return {}; }
void Engine::prepare (double rate) { sampleRate = rate; }
void Engine::reset() {}
void Engine::noteOn (int, float, int) {}
std::pair<float, float> Engine::tick (const Controls&) { return { 0.0f, 0.0f }; }
int Engine::active() const { return 0; }
} // namespace kavlegacy
