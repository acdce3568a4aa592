#include "Engine.h"

namespace kav
{
Engine::Engine() { bend.fill (1.0f); }
void Engine::noteOn (int, float, int) {}
std::pair<float, float> Engine::tick (const Controls&) { return { 0.0f, 0.0f }; }
void Engine::panic() {}
int Engine::active() const { return 0; }
bool Engine::anyHeld() const { return false; }
void Engine::coefficients() {}
float Engine::render (Voice&) { return 0.0f; }
void Engine::releaseNote (int, int) {}
void Engine::setSustain (int, bool) {}
void Engine::startAudition() {}
void Engine::snap (const Controls&) {}
} // namespace kav
