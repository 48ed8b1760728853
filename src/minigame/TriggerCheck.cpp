/*
 * Sorts a beginning 2D trigger contact by the other entity's tag and tells the Lua callbacks that
 * are set; an ending contact reaches exitCallBack alone.
 */
#include "minigame/TriggerCheck.h"

#include "platform/core/Engine.h"
#include "platform/lua/LuaPhysicsValues.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/Collider2D.h"

namespace mg {

bool TriggerCheck::isTargetCo(const Collider2D& other) const { return other.entity().tag() == targetTag; }

void TriggerCheck::OnTrigger2D(const Collision2D& c, bool begins) {
  Collider2D& other = *c.collider;
  if (!begins) {
    if (exitCallBack) exitCallBack.TryCall(c);
    return;
  }
  // The other object first, this one second.
  if (isTargetCo(other)) {
    if (successCallBack) successCallBack.TryCall(&other.entity(), &entity());
  } else if (failedCallBack) {
    failedCallBack.TryCall();
  }
  // Runs after the success or failure callback, whichever way the tag test went.
  if (enterCallBack && c.collider) enterCallBack.TryCall(c);
}

}  // namespace mg
