#pragma once
#include <string>

#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

// Reports 2D collisions that begin on its entity to Lua: a hit when the other collider has
// `targetTag`, else a miss. enterCallBack and exitCallBack hear every collision that begins
// and ends, whatever the tag, with the contact (other object, point, normal).
class CollisionCheck : public Component {
 public:
  std::string targetTag;
  LuaFunctionRef successCallBack;
  LuaFunctionRef failedCallBack;
  LuaFunctionRef enterCallBack;
  LuaFunctionRef exitCallBack;
  bool isTargetCo(const Collision2D& co) const;

 protected:
  void OnCollisionBegin2D(const Collision2D& co) override;
  void OnCollisionExit2D(const Collision2D& co) override;
};

}  // namespace mg
