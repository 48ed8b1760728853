#pragma once
#include "platform/core/Component.h"

namespace mg {

// Destroys its entity `destroyTime` seconds after its first frame.
class DestroySelf : public Component {
 public:
  float destroyTime = 1;

 protected:
  void OnStart() override;
};

}  // namespace mg
