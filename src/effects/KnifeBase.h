#pragma once
#include "platform/core/Component.h"

namespace mg {

// One knife: remembers whether its trigger has touched another knife (an object whose name
// contains "knife"). Never reset.
class KnifeBase : public Component {
 public:
  bool coll = false;
  bool RayUpdate() const { return coll; }

 protected:
  void OnTriggerBegin2D(Collider2D& other) override;
};

}  // namespace mg
