#pragma once
#include "platform/core/Component.h"

namespace mg {

// The knife game's target: turns by a fixed step per frame, so its speed follows the frame rate.
class CircleBase : public Component {
 public:
  static constexpr float kStepDegrees = -3;

 protected:
  void OnUpdate() override;
};

}  // namespace mg
