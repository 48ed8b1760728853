#pragma once
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

class Transform;
class Entity;
class LuaFunctionRef;

// Static tools for the Lua game: overlap queries and button listeners.
class LuaTools : public Component {
 public:
  // Transforms of all colliders overlapping a box on `trans`'s 2D position, in query order;
  // slots of `trans`'s own colliders stay empty. Empty when nothing overlaps.
  static std::vector<Transform*> OverlapBoxTransArray(Transform& trans, Vec2 size, float angle);
  static Transform* GetOverlapBoxTran(Transform& trans, Vec2 size, float angle);
  static void AddBtnLis(Entity* obj, const LuaFunctionRef& func);
};

}  // namespace mg
