#pragma once
#include "platform/lua/LuaValue.h"
#include "platform/physics/Physics2D.h"

namespace mg {

// A contact report as Lua receives it: a table {gameObject, collider, otherCollider, point,
// normal, relativeVelocity}, built at the call, so it holds no pointer into the solver.
template <>
struct LuaValue<Collision2D> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  static void Push(LuaState& s, lua_State* L, const Collision2D& c);
};

}  // namespace mg
