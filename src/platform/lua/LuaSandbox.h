#pragma once
#include <lua.hpp>
#include <string_view>
#include <vector>

namespace mg {

// The libraries a game's Lua state opens: base (chunks from text only), table, string (without
// dump), math, bit, coroutine, os.time/clock/date/difftime, debug.traceback and require through
// the state's own searcher. No io, no ffi, no string buffers (their `ref` hands out a pointer),
// no jit control, no native libraries, no newproxy (no Lua finalizers), and getmetatable shows no
// userdata's metatable. Everything reachable is on the allow-list below. The JIT itself stays
// on. Runs inside a protected call; `searcher` becomes the second package loader.
class LuaSandbox {
 public:
  // A module a game may reach (require, package.loaded, package.preload, a global) and the
  // members it keeps; anything else is removed when the state opens.
  struct Module {
    const char* name;
    std::vector<const char*> members;  // empty: a module loaded on demand, kept whole
  };
  static const std::vector<Module>& AllowedModules();
  static void Open(lua_State* L, lua_CFunction searcher, void* searcherUpvalue);
  // A script name a game may ask for: relative, with no ".." step out of the lookup folders.
  static bool AllowedScriptName(std::string_view name);
};

}  // namespace mg
