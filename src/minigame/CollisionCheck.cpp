/*
 * Sorts beginning 2D collisions into hits and misses by the other object's tag and reports them to
 * Lua. The hit or miss callback runs first, then the general enter callback; endings go to the
 * exit callback alone.
 */
#include "minigame/CollisionCheck.h"

#include "platform/core/Engine.h"
#include "platform/lua/LuaPhysicsValues.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {

bool CollisionCheck::isTargetCo(const Collision2D& co) const {
  // A contact without a collider counts as a miss, which also makes the dereference in the hit
  // branch valid.
  return co.collider && co.collider->entity().tag() == targetTag;
}

void CollisionCheck::OnCollisionBegin2D(const Collision2D& co) {
  if (isTargetCo(co)) {
    engine().log().Info("CollisionCheck1");
    if (successCallBack) successCallBack.TryCall(&co.collider->entity());
  } else {
    engine().log().Info("CollisionCheck0");
    if (failedCallBack) failedCallBack.TryCall();
  }
  // Needs a collider, so a contact without one reaches failedCallBack but not this callback.
  if (enterCallBack && co.collider) enterCallBack.TryCall(co);
}

void CollisionCheck::OnCollisionExit2D(const Collision2D& co) {
  if (exitCallBack && co.collider) exitCallBack.TryCall(co);
}

}  // namespace mg
