#pragma once
#include <lua.hpp>

namespace mg {

class LuaWatchdog;

// The library functions of a game's state that would otherwise run unbounded inside C: pattern
// matching (string.find, match, gmatch, gsub: LuaBoundedString) is our own matcher
// (LuaPatternMatcher), which checks the time budget as it works and bounds its recursion;
// table.sort is a heap sort (LuaBoundedSort) that checks it per comparison. Functions that call
// back into Lua from C (gsub replacements, sort comparators, string.format's __tostring, load's
// reader, coroutine resumes, dofile, print) count as one level of the watchdog's nesting limit,
// so recursion through them raises a Lua error long before a 1 MiB thread stack runs out. Runs
// inside a protected call once the libraries are open.
class LuaBoundedLib {
 public:
  static void Install(lua_State* L);
  // Work units between two looks at the clock: a few microseconds of matching.
  static constexpr unsigned kCheckEvery = 4096;
  // The watchdog an installed function carries as its upvalue 1 (null without one).
  static LuaWatchdog* InstalledWatchdog(lua_State* L) {
    return static_cast<LuaWatchdog*>(lua_touserdata(L, lua_upvalueindex(1)));
  }
  // Raises a Lua error past the nesting limit; else holds one level until destroyed.
  class Nested {
   public:
    explicit Nested(lua_State* L);
    ~Nested();
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    LuaWatchdog* watchdog_;
  };
};

}  // namespace mg
