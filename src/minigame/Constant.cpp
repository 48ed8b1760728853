#include "minigame/Constant.h"

#include <cstdlib>
#include <optional>

#include "platform/core/Engine.h"

namespace mg {

int Constant::Compute(int w) { return -1080 - std::abs(w - 1080); }

int Constant::ScreenWidth(const Engine& engine) {
  static std::optional<int> value;  // computed once, the first time the class is used
  if (!value) value = Compute(engine.screenWidth());
  return *value;
}

}  // namespace mg
