#pragma once
#include <lua.hpp>

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace mg {

// A scoped check that a hand-written C++ -> Lua path leaves the stack as it found it, plus the
// `pushed` values it hands back. An unbalanced path grows the stack by a slot per call (a leak
// that only shows as a stack overflow much later) or eats a caller's values, so debug and
// sanitizer builds stop at once, naming the path; release builds check nothing.
class LuaStackGuard {
 public:
#ifndef NDEBUG
  LuaStackGuard(lua_State* L, const char* where, int pushed = 0) : L_(L), where_(where), expected_(lua_gettop(L) + pushed) {}
  ~LuaStackGuard() {
    int top = lua_gettop(L_);
    if (top == expected_) return;
    std::fprintf(stderr, "Lua stack unbalanced after %s: %d values, %d expected\n", where_, top, expected_);
    std::abort();
  }
#else
  LuaStackGuard(lua_State*, const char*, int = 0) {}
#endif
  LuaStackGuard(const LuaStackGuard&) = delete;
  LuaStackGuard& operator=(const LuaStackGuard&) = delete;

#ifndef NDEBUG
 private:
  lua_State* L_;
  const char* where_;
  int expected_;
#endif
};

}  // namespace mg
