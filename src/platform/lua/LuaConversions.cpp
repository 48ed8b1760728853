// Value conversions: vectors and colours between C++ and the binding's Lua tables.
#include "platform/lua/LuaState.h"
#include "platform/core/HexColor.h"

namespace mg::lua_detail {

namespace {
// Reads a field without metamethods, so inherited values don't count, and a numeric string such as
// "1" is refused. The index must not be relative to the top, because pushing the key shifts it.
// out is written even on failure, with def.
bool GetNum(lua_State* L, int idx, const char* k, float& out, bool optional, float def) {
  lua_pushstring(L, k);
  lua_rawget(L, idx);
  int t = lua_type(L, -1);
  bool ok = t == LUA_TNUMBER || (optional && t == LUA_TNIL);
  out = t == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : def;
  lua_pop(L, 1);
  return ok;
}
}  // namespace

// Fields of a fresh table (no metatable yet) set with one call each.
void PushVec2(LuaState& s, lua_State* L, Vec2 v) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.vec2Ref());
  lua_setmetatable(L, -2);
}

void PushVec3(LuaState& s, lua_State* L, Vec3 v) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, v.z);
  lua_setfield(L, -2, "z");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.vec3Ref());
  lua_setmetatable(L, -2);
}

void PushColor(LuaState& s, lua_State* L, Color c) {
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, c.r);
  lua_setfield(L, -2, "r");
  lua_pushnumber(L, c.g);
  lua_setfield(L, -2, "g");
  lua_pushnumber(L, c.b);
  lua_setfield(L, -2, "b");
  lua_pushnumber(L, c.a);
  lua_setfield(L, -2, "a");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.colorRef());
  lua_setmetatable(L, -2);
}

bool ReadVec2(lua_State* L, int idx, Vec2& out) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  // Makes a relative index absolute before GetNum pushes: -1 with 3 values on the stack becomes 3.
  // Pseudo-indices at or below LUA_REGISTRYINDEX stay as they are.
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  // Reading stops at the first bad field, so out may be partly overwritten when this returns
  // false.
  return GetNum(L, idx, "x", out.x, false, 0) && GetNum(L, idx, "y", out.y, false, 0);
}

bool ReadVec3(lua_State* L, int idx, Vec3& out) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  // A missing z reads as 0, which lets {x=1, y=2} pass as a Vec3; a z of another type still fails.
  return GetNum(L, idx, "x", out.x, false, 0) && GetNum(L, idx, "y", out.y, false, 0) && GetNum(L, idx, "z", out.z, true, 0);
}

bool ReadColor(lua_State* L, int idx, Color& out) {
  // Scenes write colours as "#e06060"; scripts may too.
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n = 0;
    const char* p = lua_tolstring(L, idx, &n);
    // The view points into the Lua string, which stays alive while it is on the stack.
    return ParseHexColor(std::string_view(p, n), out);
  }
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  // A missing alpha means 1, while r, g and b are required.
  return GetNum(L, idx, "r", out.r, false, 0) && GetNum(L, idx, "g", out.g, false, 0) && GetNum(L, idx, "b", out.b, false, 0) &&
         GetNum(L, idx, "a", out.a, true, 1);
}

}  // namespace mg::lua_detail
