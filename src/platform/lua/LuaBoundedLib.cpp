/*
 * Replaces chosen functions in an open Lua state with versions tied to the state's watchdog.
 * Install either sets a new C function through Set or keeps the library's own behind NestedCall
 * through WrapNested. Both put the watchdog in upvalue 1, where InstalledWatchdog looks for it.
 * Nested does the level counting by scope.
 */
#include "platform/lua/LuaBoundedLib.h"

#include <cstring>

#include "platform/lua/LuaBoundedSort.h"
#include "platform/lua/LuaBoundedString.h"
#include "platform/lua/LuaWatchdog.h"

namespace mg {

namespace {

const char* kTooDeep = "calls between the engine and Lua nest deeper than the limit of %d levels";

// Calls upvalue 2 (the library's own function) with the arguments, one nesting level held.
int NestedCall(lua_State* L) {
  LuaBoundedLib::Nested nested(L);
  int n = lua_gettop(L);
  // Slide the wrapped function under its arguments, as lua_call expects: a, b becomes f, a, b.
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  // The call consumed the function and its arguments, so whatever is on the stack now is a result.
  return lua_gettop(L);
}

void WrapNested(lua_State* L, int lib, const char* name, LuaWatchdog* w) {
  lua_pushlightuserdata(L, w);
  // Reads the field before overwriting it; wrapping the same name twice would therefore cost two
  // levels per call.
  lua_getfield(L, lib, name);
  lua_pushcclosure(L, NestedCall, 2);
  lua_setfield(L, lib, name);
}

void Set(lua_State* L, int lib, const char* name, lua_CFunction f, LuaWatchdog* w) {
  lua_pushlightuserdata(L, w);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, lib, name);
}

// coroutine.wrap over the nested resume, so a wrapped coroutine resuming another counts too.
const char* kWrap = R"LUA(
local create, resume = ...
local function pass(ok, ...)
  if ok then return ... end
  error((...), 0)
end
return function(f)
  local co = create(f)
  return function(...) return pass(resume(co, ...)) end
end
)LUA";

}  // namespace

LuaBoundedLib::Nested::Nested(lua_State* L) : watchdog_(LuaWatchdog::Of(L)) {
  if (!watchdog_) return;
  // Checked before Enter: a constructor that raises gets no destructor call, so a level taken here
  // would never be given back.
  if (watchdog_->depth() >= LuaWatchdog::kMaxNesting) luaL_error(L, kTooDeep, LuaWatchdog::kMaxNesting);
  watchdog_->Enter();
}

LuaBoundedLib::Nested::~Nested() {
  if (watchdog_) watchdog_->Leave();
}

void LuaBoundedLib::Install(lua_State* L) {
  LuaWatchdog* w = LuaWatchdog::Of(L);
  lua_getglobal(L, LUA_STRLIBNAME);
  int str = lua_gettop(L);
  Set(L, str, "find", LuaBoundedString::Find, w);
  Set(L, str, "match", LuaBoundedString::Match, w);
  Set(L, str, "gmatch", LuaBoundedString::Gmatch, w);
  Set(L, str, "gsub", LuaBoundedString::Gsub, w);
  WrapNested(L, str, "format", w);  // %s calls __tostring
  lua_getglobal(L, LUA_TABLIBNAME);
  Set(L, lua_gettop(L), "sort", LuaBoundedSort::Sort, w);
  lua_getglobal(L, LUA_COLIBNAME);
  int co = lua_gettop(L);
  WrapNested(L, co, "resume", w);
  luaL_loadbuffer(L, kWrap, std::strlen(kWrap), "=coroutine");
  lua_getfield(L, co, "create");
  // This must come after resume was wrapped above, or wrapped coroutines would go uncounted.
  lua_getfield(L, co, "resume");
  lua_call(L, 2, 1);
  lua_setfield(L, co, "wrap");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  WrapNested(L, lua_gettop(L), "load", w);  // a reader function is called from C
  lua_settop(L, str - 1);
}

}  // namespace mg
