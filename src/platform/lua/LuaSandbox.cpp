#include "platform/lua/LuaSandbox.h"

#include <time.h>

#include <cstring>
#include <string>

#include "platform/lua/LuaBoundedLib.h"

namespace mg {

namespace {

// load/loadstring with the mode forced to text: bytecode can break the VM's memory safety.
int TextLoad(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_pushliteral(L, "t");
  lua_call(L, 3, LUA_MULTRET);
  return lua_gettop(L);
}

void Keep(lua_State* L, int from, int to, const char* const* names) {
  for (; *names; ++names) {
    lua_getfield(L, from, *names);
    lua_setfield(L, to, *names);
  }
}

// Replaces library `lib` (global and package.loaded) by a table holding only `names`.
void Reduce(lua_State* L, const char* lib, const char* const* names) {
  lua_getglobal(L, lib);
  int old = lua_gettop(L);
  lua_newtable(L);
  Keep(L, old, old + 1, names);
  lua_pushvalue(L, -1);
  lua_setglobal(L, lib);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, lib);
  lua_settop(L, old - 1);
}

// os.clock from the calling thread's CPU clock: the process clock steps in ticks while the JIT
// profiler's timer runs.
int ThreadClock(lua_State* L) {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  lua_pushnumber(L, double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9);
  return 1;
}

// getmetatable that shows no userdata's metatable (its __gc and __index are the engine's).
int SafeGetMetatable(lua_State* L) {
  luaL_checkany(L, 1);
  int t = lua_type(L, 1);
  if (t != LUA_TTABLE && t != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

bool Listed(const std::vector<const char*>& names, const char* key) {
  for (const char* n : names)
    if (std::strcmp(n, key) == 0) return true;
  return false;
}

const LuaSandbox::Module* FindModule(const char* name) {
  for (const LuaSandbox::Module& m : LuaSandbox::AllowedModules())
    if (std::strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

// Drops every string key of the table at `index` that `keep` does not list.
void KeepOnly(lua_State* L, int index, const std::vector<const char*>& keep) {
  std::vector<std::string> drop;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING && !Listed(keep, lua_tostring(L, -1))) drop.emplace_back(lua_tostring(L, -1));
  }
  for (const std::string& k : drop) {
    lua_pushnil(L);
    lua_setfield(L, index, k.c_str());
  }
}

std::vector<const char*> ModuleNames() {
  std::vector<const char*> names;
  for (const LuaSandbox::Module& m : LuaSandbox::AllowedModules()) names.push_back(m.name);
  return names;
}

void Remove(lua_State* L, int table, const char* name) {
  if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
  lua_pushnil(L);
  lua_setfield(L, table, name);
}

}  // namespace

const std::vector<LuaSandbox::Module>& LuaSandbox::AllowedModules() {
  static const std::vector<Module> modules = {
      {"_G",
       {"assert", "collectgarbage", "error", "gcinfo", "getfenv", "getmetatable", "ipairs", "load", "loadstring", "module",
        "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawset", "require", "select", "setfenv", "setmetatable",
        "tonumber", "tostring", "type", "unpack", "xpcall", "_G", "_VERSION", "coroutine", "string", "table", "math", "bit",
        "os", "debug", "package"}},
      {"package", {"loaded", "preload", "loaders", "seeall", "config"}},
      {"coroutine", {"create", "resume", "running", "status", "wrap", "yield", "isyieldable"}},
      {"string", {"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep", "reverse", "sub", "upper"}},
      {"table", {"concat", "insert", "maxn", "remove", "sort", "foreach", "foreachi", "getn", "move", "new", "clear"}},
      {"math", {"abs",  "acos", "asin",  "atan",   "atan2", "ceil", "cos", "cosh",       "deg",  "exp",  "floor", "fmod",
                "frexp", "huge", "ldexp", "log",   "log10", "max",  "min", "modf",       "pi",   "pow",  "rad",   "random",
                "randomseed", "sin", "sinh", "sqrt", "tan", "tanh"}},
      {"bit", {"tobit", "tohex", "bnot", "band", "bor", "bxor", "lshift", "rshift", "arshift", "rol", "ror", "bswap"}},
      {"os", {"time", "clock", "date", "difftime"}},
      {"debug", {"traceback"}},
      {"table.new", {}},
      {"table.clear", {}},
      {"cjson", {}},
      {"cjson.safe", {}},
  };
  return modules;
}

bool LuaSandbox::AllowedScriptName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view step = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (step == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

void LuaSandbox::Open(lua_State* L, lua_CFunction searcher, void* searcherUpvalue) {
  const luaL_Reg libs[] = {{"", luaopen_base},          {LUA_LOADLIBNAME, luaopen_package}, {LUA_TABLIBNAME, luaopen_table},
                           {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},   {LUA_BITLIBNAME, luaopen_bit},
                           {LUA_OSLIBNAME, luaopen_os},   {LUA_DBLIBNAME, luaopen_debug},     {LUA_JITLIBNAME, luaopen_jit}};
  for (const luaL_Reg& lib : libs) {
    lua_pushcfunction(L, lib.func);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
  // The lexer opens the FFI library on its own for the first 64-bit or imaginary literal
  // (`1LL`, `1i`) and registers it in package.loaded. Opened here, it is scrubbed with the other
  // unlisted modules below, and no later chunk opens it again. Its module table stays anchored
  // in the registry, out of scripts' reach: its functions hold tables the library's C state
  // points to.
  lua_pushcfunction(L, luaopen_ffi);
  lua_call(L, 0, 1);
  luaL_ref(L, LUA_REGISTRYINDEX);
  // Opening jit switched the compiler on; its controls go.
  lua_pushnil(L);
  lua_setglobal(L, LUA_JITLIBNAME);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  Remove(L, -1, LUA_JITLIBNAME);
  lua_pop(L, 1);

  static const char* const osKeep[] = {"time", "clock", "date", "difftime", nullptr};
  Reduce(L, LUA_OSLIBNAME, osKeep);
  lua_getglobal(L, LUA_OSLIBNAME);
  lua_pushcfunction(L, ThreadClock);
  lua_setfield(L, -2, "clock");
  lua_pop(L, 1);
  static const char* const debugKeep[] = {"traceback", nullptr};
  Reduce(L, LUA_DBLIBNAME, debugKeep);

  lua_getglobal(L, LUA_STRLIBNAME);
  Remove(L, -1, "dump");
  lua_pop(L, 1);

  for (const char* name : {"load", "loadstring"}) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, TextLoad, 1);
    lua_setglobal(L, name);
  }
  // dofile and loadfile would read any file: the state installs its own over these.
  Remove(L, LUA_GLOBALSINDEX, "dofile");
  Remove(L, LUA_GLOBALSINDEX, "loadfile");

  lua_getglobal(L, LUA_LOADLIBNAME);
  int pkg = lua_gettop(L);
  for (const char* name : {"loadlib", "cpath", "path", "searchpath"}) Remove(L, pkg, name);
  lua_getfield(L, pkg, "preload");
  for (const char* name : {"ffi", "jit.util", "jit.profile", "jit.vmdef", "jit.bcsave"}) Remove(L, -1, name);
  lua_pop(L, 1);
  // Only listed modules stay loadable or loaded (string.buffer, ffi and jit.* go), and listed
  // modules keep only their listed members.
  lua_getfield(L, pkg, "preload");
  KeepOnly(L, lua_gettop(L), ModuleNames());
  lua_pop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  int loaded = lua_gettop(L);
  KeepOnly(L, loaded, ModuleNames());
  lua_pushnil(L);
  while (lua_next(L, loaded)) {
    const Module* m = FindModule(lua_tostring(L, -2));
    if (m && !m->members.empty() && lua_istable(L, -1)) KeepOnly(L, lua_gettop(L), m->members);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // The base functions live in the globals, which _LOADED._G is.
  lua_getglobal(L, "getmetatable");
  lua_pushcclosure(L, SafeGetMetatable, 1);
  lua_setglobal(L, "getmetatable");
  LuaBoundedLib::Install(L);
  // Searchers: the preload table, then the state's own lookup (no file paths, no C libraries).
  lua_getfield(L, pkg, "loaders");
  lua_rawgeti(L, -1, 1);
  lua_createtable(L, 2, 0);
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushlightuserdata(L, searcherUpvalue);
  lua_pushcclosure(L, searcher, 1);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, pkg, "loaders");
  lua_settop(L, pkg - 1);
}

}  // namespace mg
