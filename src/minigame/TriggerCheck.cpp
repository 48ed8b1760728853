#include "minigame/TriggerCheck.h"

#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Collider2D.h"

namespace mg {

bool TriggerCheck::isTargetCo(const Collider2D& other) const { return other.entity().tag() == targetTag; }

void TriggerCheck::OnTriggerBegin2D(Collider2D& other) {
  // The other object first, this one second.
  if (isTargetCo(other)) {
    if (successCallBack) successCallBack.TryCall(&other.entity(), &entity());
  } else if (failedCallBack) {
    failedCallBack.TryCall();
  }
}

}  // namespace mg
