#pragma once
#include <lua.hpp>
#include <string_view>

namespace mg {

// The libraries a game's Lua state opens: base (chunks from text only), table, string (without
// dump), math, bit, coroutine, os.time/clock/date/difftime, debug.traceback and require through
// the state's own searcher. No io, no ffi, no jit control, no native libraries. The JIT itself
// stays on. Runs inside a protected call; `searcher` becomes the second package loader.
class LuaSandbox {
 public:
  static void Open(lua_State* L, lua_CFunction searcher, void* searcherUpvalue);
  // A script name a game may ask for: relative, with no ".." step out of the lookup folders.
  static bool AllowedScriptName(std::string_view name);
};

}  // namespace mg
