/*
 * Adds kStepDegrees to the local Z angle, so 120 updates make a full turn.
 */
#include "effects/CircleBase.h"

#include "platform/core/Transform.h"

namespace mg {

void CircleBase::OnUpdate() {
  Vec3 e = transform().localEulerAngles();
  transform().SetLocalEulerAngles({e.x, e.y, e.z + kStepDegrees});
}

}  // namespace mg
