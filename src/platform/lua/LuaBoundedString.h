#pragma once
#include <lua.hpp>

namespace mg {

// string.find, string.match, string.gmatch and string.gsub on LuaPatternMatcher, in place of the
// library's own. Each is installed as a C closure whose upvalue 1 is the state's watchdog
// (light userdata, null without one).
class LuaBoundedString {
 public:
  static int Find(lua_State* L);
  static int Match(lua_State* L);
  static int Gmatch(lua_State* L);
  static int Gsub(lua_State* L);
};

}  // namespace mg
