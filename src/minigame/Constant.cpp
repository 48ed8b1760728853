#include "minigame/Constant.h"

#include <cstdlib>

#include "platform/core/Engine.h"

namespace mg {

int Constant::Compute(int w) { return -1080 - std::abs(w - 1080); }

// From the engine that asks: two engines in one process (tests, a reload) keep their own widths.
int Constant::ScreenWidth(const Engine& engine) { return Compute(engine.screenWidth()); }

}  // namespace mg
