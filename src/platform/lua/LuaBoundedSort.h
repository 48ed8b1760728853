#pragma once
#include <lua.hpp>

namespace mg {

// table.sort in place of the library's own: a heap sort, installed as a C closure whose
// upvalue 1 is the state's watchdog (light userdata, null without one).
class LuaBoundedSort {
 public:
  static int Sort(lua_State* L);
};

}  // namespace mg
