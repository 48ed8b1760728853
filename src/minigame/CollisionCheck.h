#pragma once
#include <string>

#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

// Reports 2D collisions that begin on its entity to Lua: a hit when the other collider has
// `targetTag`, else a miss.
class CollisionCheck : public Component {
 public:
  std::string targetTag;
  LuaFunctionRef successCallBack;
  LuaFunctionRef failedCallBack;
  bool isTargetCo(const Collision2D& co) const;

 protected:
  void OnCollisionBegin2D(const Collision2D& co) override;
};

}  // namespace mg
