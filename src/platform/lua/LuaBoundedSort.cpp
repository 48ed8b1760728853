#include "platform/lua/LuaBoundedSort.h"

#include "platform/lua/LuaBoundedLib.h"
#include "platform/lua/LuaWatchdog.h"

namespace mg {

namespace {

// table.sort(t [, less]): a heap sort in place, n log n comparisons at worst whatever the
// comparator answers, each a step toward a look at the clock.
struct Sorter {
  lua_State* L;
  LuaWatchdog* watchdog;
  bool custom;
  unsigned steps = 0;

  // Whether t[i] < t[j].
  bool Less(int i, int j) {
    if (++steps >= LuaBoundedLib::kCheckEvery / 16) {
      steps = 0;
      if (watchdog) watchdog->CheckFromC(L);
    }
    bool r;
    if (custom) {
      lua_pushvalue(L, 2);
      lua_rawgeti(L, 1, i);
      lua_rawgeti(L, 1, j);
      lua_call(L, 2, 1);
      r = lua_toboolean(L, -1);
      lua_pop(L, 1);
    } else {
      lua_rawgeti(L, 1, i);
      lua_rawgeti(L, 1, j);
      r = lua_lessthan(L, -2, -1);
      lua_pop(L, 2);
    }
    return r;
  }
  void Swap(int i, int j) {
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, j);
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
  }
  void SiftDown(int root, int end) {  // 1-based heap over t[1..end]
    for (;;) {
      int child = root * 2;
      if (child > end) return;
      if (child + 1 <= end && Less(child, child + 1)) ++child;
      if (!Less(root, child)) return;
      Swap(root, child);
      root = child;
    }
  }
};

}  // namespace

int LuaBoundedSort::Sort(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = int(lua_objlen(L, 1));
  bool custom = !lua_isnoneornil(L, 2);
  if (custom) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  LuaBoundedLib::Nested nested(L);  // comparators and __lt call back into Lua
  Sorter s{L, LuaBoundedLib::InstalledWatchdog(L), custom};
  for (int i = n / 2; i >= 1; --i) s.SiftDown(i, n);
  for (int end = n; end > 1; --end) {
    s.Swap(1, end);
    s.SiftDown(1, end - 1);
  }
  return 0;
}

}  // namespace mg
