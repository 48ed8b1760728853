/*
 * Draws the random numbers of Lua scripts from the engine's own source. InstallLuaRandom puts two
 * closures into the global math table, both with the engine as a light userdata upvalue, and a
 * call reaches the source through that upvalue. It has to run after the math library is open,
 * because without a math table it changes nothing.
 */
#include "platform/lua/LuaRandom.h"

#include <cmath>
#include <lua.hpp>

#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"

namespace mg {

namespace {

Random& SourceOf(lua_State* L) { return static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(1)))->random(); }

int64_t WholeArg(lua_State* L, int i) {
  double d = luaL_checknumber(L, i);
  // The negated test also refuses NaN, for which the comparison is false. The bound lies just
  // below 2^53 (about 9.007e15), so the cast cannot overflow and the whole number converts back to
  // a double exactly.
  if (!(std::fabs(d) < 9.0e15)) luaL_argerror(L, i, "number out of range");
  return int64_t(d);  // cut toward zero, as Lua's own
}

int MathRandom(lua_State* L) {
  Random& r = SourceOf(L);
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, r.Value());
      return 1;
    case 1: {
      int64_t u = WholeArg(L, 1);
      luaL_argcheck(L, 1 <= u, 1, "interval is empty");
      lua_pushnumber(L, double(r.RangeInclusive(1, u)));
      return 1;
    }
    case 2: {
      int64_t l = WholeArg(L, 1), u = WholeArg(L, 2);
      luaL_argcheck(L, l <= u, 2, "interval is empty");
      lua_pushnumber(L, double(r.RangeInclusive(l, u)));
      return 1;
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
}

int MathRandomSeed(lua_State* L) {
  double d = luaL_checknumber(L, 1);
  SourceOf(L).SeedFromScript(std::isfinite(d) ? uint64_t(int64_t(d)) : 0);
  return 0;
}

}  // namespace

void InstallLuaRandom(LuaState& lua) {
  lua_State* L = lua.L();
  LuaStackGuard guard(L, "installing math.random");
  lua_getglobal(L, "math");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushlightuserdata(L, &lua.engine());
  lua_pushcclosure(L, MathRandom, 1);
  lua_setfield(L, -2, "random");
  lua_pushlightuserdata(L, &lua.engine());
  lua_pushcclosure(L, MathRandomSeed, 1);
  lua_setfield(L, -2, "randomseed");
  lua_pop(L, 1);
}

}  // namespace mg
