/*
 * Gives Lua its view of LuaTools, DestroySelf, TriggerCheck and CollisionCheck, one registration
 * function per class, each declaring Component as its base. Most members bind straight to the C++
 * ones through LuaClass. The overlap query is written by hand against the Lua stack, because its
 * result may contain gaps that a plain list would lose. It checks its arguments, runs the LuaTools
 * query and builds the table.
 */
#include "minigame/LuaBridge.h"

#include "minigame/CollisionCheck.h"
#include "minigame/DestroySelf.h"
#include "minigame/LuaTools.h"
#include "minigame/TriggerCheck.h"
#include "platform/lua/LuaClass.h"

namespace mg {

namespace {

// OverlapBoxTransArray returns nil, or a table with one slot per collider found (nil where the
// collider belongs to `trans` itself) and its length in `n`, since Lua's # cannot count holes.
int OverlapBoxTransArray(lua_State* L) {
  LuaState& s = lua_detail::StateOf(L);
  const char* fn = "LuaTools.OverlapBoxTransArray";
  if (lua_gettop(L) != 3) return luaL_error(L, "%s: expected 3 arguments (trans, size, angle), got %d", fn, lua_gettop(L));
  Transform* trans = nullptr;  // the argument check casts only a live object
  // Anything but kOk stops here, so the dereference of trans below never sees the initial null.
  if (LuaRefArg<Transform>::Check(L, 1, trans) != lua_detail::kOk) return luaL_error(L, "%s: argument 1 (trans) must be a Transform, got %s", fn, lua_detail::Describe(L, 1).c_str());
  Vec2 size;
  if (!lua_detail::ReadVec2(L, 2, size)) return luaL_error(L, "%s: argument 2 (size) must be a Vec2, got %s", fn, lua_detail::Describe(L, 2).c_str());
  // lua_isnumber also accepts a string that converts, so "90" passes and is read as 90.
  if (!lua_isnumber(L, 3)) return luaL_error(L, "%s: argument 3 (angle) must be a number, got %s", fn, lua_detail::Describe(L, 3).c_str());
  float angle = float(lua_tonumber(L, 3));
  std::vector<Transform*> hits;
  // A C++ exception must not travel through Lua's own frames, so it becomes a Lua error carrying
  // the function's name.
  try {
    hits = LuaTools::OverlapBoxTransArray(*trans, size, angle);
  } catch (const std::exception& e) {
    return luaL_error(L, "%s: %s", fn, e.what());
  }
  // Only a query without hits gives nil. A box touching just trans's own collider gives a table
  // with no entries and n = 1.
  if (hits.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, int(hits.size()), 1);
  for (size_t i = 0; i < hits.size(); ++i) {
    // Skipping keeps the later indices in place: hits {A, null, B} become t[1] = A, t[3] = B, n =
    // 3, so Lua code should loop to n and test each slot.
    if (!hits[i]) continue;
    lua_detail::PushAny(s, hits[i]);
    lua_rawseti(L, -2, int(i + 1));
  }
  lua_pushinteger(L, lua_Integer(hits.size()));
  lua_setfield(L, -2, "n");
  return 1;
}

}  // namespace

void RegisterLuaTools(LuaState& lua) {
  LuaClass<LuaTools>(lua, "LuaTools")
      .Base<Component>()
      .RawStatic("OverlapBoxTransArray", OverlapBoxTransArray)
      .StaticMethod("GetOverlapBoxTran", &LuaTools::GetOverlapBoxTran, {"trans", "size", "angle"})
      .StaticMethod("AddBtnLis", &LuaTools::AddBtnLis, {"obj", "func"});
}

void RegisterDestroySelf(LuaState& lua) {
  LuaClass<DestroySelf>(lua, "DestroySelf").Base<Component>().Property<&DestroySelf::destroyTime>("destroyTime");
}

void RegisterTriggerCheck(LuaState& lua) {
  LuaClass<TriggerCheck>(lua, "TriggerCheck")
      .Base<Component>()
      .Property<&TriggerCheck::targetTag>("targetTag")
      .Property<&TriggerCheck::successCallBack>("successCallBack")
      .Property<&TriggerCheck::failedCallBack>("failedCallBack")
      .Property<&TriggerCheck::enterCallBack>("enterCallBack")
      .Property<&TriggerCheck::exitCallBack>("exitCallBack");
}

void RegisterCollisionCheck(LuaState& lua) {
  LuaClass<CollisionCheck>(lua, "CollisionCheck")
      .Base<Component>()
      .Property<&CollisionCheck::targetTag>("targetTag")
      .Property<&CollisionCheck::successCallBack>("successCallBack")
      .Property<&CollisionCheck::failedCallBack>("failedCallBack")
      .Property<&CollisionCheck::enterCallBack>("enterCallBack")
      .Property<&CollisionCheck::exitCallBack>("exitCallBack");
}

}  // namespace mg
