#pragma once
#include "platform/core/Component.h"

namespace mg {

// Turns a tap on the playfield into a throw.
class PlayUpdate : public Component {
 protected:
  void OnUpdate() override;
};

}  // namespace mg
