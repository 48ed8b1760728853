#include "platform/lua/LuaDefinitions.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaState.h"

namespace mg {

namespace {

// What the binding's own Lua library defines: written here, as it has no registry entries.
const char* kPreamble = R"(---@meta
-- Lua definitions of the minigame engine and module API, generated from the binding's registry
-- by `minigame api --lua-defs OUT_DIR`. Do not edit: regenerate.

---@class Vec2
---@field x number
---@field y number

---@class Vec3
---@field x number
---@field y number
---@field z number

---@class Color
---@field r number
---@field g number
---@field b number
---@field a number

---@class Event
local Event = {}
---@param fn function
---@param obj? any
function Event:Add(fn, obj) end
---@param fn function
---@param obj? any
function Event:Remove(fn, obj) end
---@return integer
function Event:Count() end
function Event:Clear() end

---@type Event
UpdateBeat = nil
---@type Event
LateUpdateBeat = nil
---@type Event
FixedUpdateBeat = nil

---@param name string
---@return Event
function event(name) end

---Whether an engine object is alive (a destroyed one reads as absent).
---@param object any
---@return boolean
function IsAlive(object) end

---@param object any
---@return boolean
function IsNull(object) end
)";

struct Writer {
  LuaState& lua;
  lua_State* L;
  std::map<const void*, const LuaClassRec*> classTables;
  std::string out;

  // The argument names of a bound function on top of the stack (empty: unknown).
  std::vector<std::string> ArgNames() {
    std::vector<std::string> names;
    if (!lua_iscfunction(L, -1) || !lua_getupvalue(L, -1, 1)) return names;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, lua.boundMetaRef());
      bool bound = lua_rawequal(L, -1, -2);
      lua_pop(L, 2);
      if (bound) names = static_cast<lua_detail::LuaFnMeta*>(lua_touserdata(L, -1))->argNames;
    }
    lua_pop(L, 1);
    return names;
  }

  void Function(const std::string& owner, const std::string& name, bool method, const std::vector<std::string>& args) {
    std::string params;
    if (args.empty()) {
      out += "---@param ... any\n";
      params = "...";
    }
    for (auto& a : args) {
      out += "---@param " + a + " any\n";
      params += (params.empty() ? "" : ", ") + a;
    }
    out += "function " + owner + (method ? ":" : ".") + name + "(" + params + ") end\n";
  }

  // Sorted string keys of the table at the top and their values' Lua types.
  std::vector<std::pair<std::string, int>> Keys(int ref) {
    std::vector<std::pair<std::string, int>> keys;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      if (lua_type(L, -2) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -2), lua_type(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Pushes t[k] of the registry table `ref`, raw.
  void Get(int ref, const std::string& k) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L, k.data(), k.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }

  std::map<const LuaClassRec*, std::string> written;  // class -> the path it was written at

  void Class(const std::string& path, const LuaClassRec& rec) {
    // A second name of a class already written (the global Time and engine.Time) is an alias.
    if (auto it = written.find(&rec); it != written.end()) {
      out += "\n---@type " + rec.name + "\n" + path + " = " + it->second + "\n";
      return;
    }
    written[&rec] = path;
    out += "\n---@class " + rec.name;
    if (!rec.bases.empty()) out += " : " + rec.bases.front().base->name;
    out += "\n";
    std::set<std::string> setters;
    for (int ref : {rec.setters, rec.vsetters})
      for (auto& [k, t] : Keys(ref)) setters.insert(k);
    for (auto& [k, t] : Keys(rec.getters)) out += "---@field " + k + " any" + (setters.count(k) ? "" : " read-only") + "\n";
    std::set<std::string> ssetters;
    for (auto& [k, t] : Keys(rec.sset)) ssetters.insert(k);
    for (auto& [k, t] : Keys(rec.sget)) out += "---@field " + k + " any" + (ssetters.count(k) ? "" : " read-only") + " (static)\n";
    auto statics = Keys(rec.table);
    for (auto& [k, t] : statics)
      if (t != LUA_TFUNCTION && t != LUA_TTABLE) out += "---@field " + k + " " + (t == LUA_TNUMBER ? "number" : t == LUA_TSTRING ? "string" : "any") + "\n";
    out += path + " = {}\n";
    for (auto& [k, t] : Keys(rec.methods)) {
      Get(rec.methods, k);
      auto args = ArgNames();
      lua_pop(L, 1);
      Function(path, k, true, args);
    }
    for (auto& [k, t] : statics) {
      if (t != LUA_TFUNCTION) continue;
      Get(rec.table, k);
      auto args = ArgNames();
      lua_pop(L, 1);
      Function(path, k, false, args);
    }
  }

  // The table on top of the stack at `path`: a namespace of classes, functions and values.
  void Namespace(const std::string& path, int depth) {
    int t = lua_gettop(L);
    std::vector<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, t)) {
      // Metamethods ("__index" of Vec2 is Vec2 itself) are no API.
      if (lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)).substr(0, 2) != "__") keys.emplace_back(lua_tostring(L, -2));
      lua_pop(L, 1);
    }
    std::sort(keys.begin(), keys.end());
    out += "\n---@class " + path + "\n";
    std::vector<std::string> later;
    for (auto& k : keys) {
      lua_getfield(L, t, k.c_str());
      int type = lua_type(L, -1);
      if (type == LUA_TNUMBER) out += "---@field " + k + " number\n";
      if (type == LUA_TSTRING) out += "---@field " + k + " string\n";
      if (type == LUA_TBOOLEAN) out += "---@field " + k + " boolean\n";
      if (type == LUA_TTABLE || type == LUA_TFUNCTION) later.push_back(k);
      lua_pop(L, 1);
    }
    out += path + " = {}\n";
    for (auto& k : later) {
      lua_getfield(L, t, k.c_str());
      std::string sub = path + "." + k;
      if (lua_isfunction(L, -1)) {
        auto args = ArgNames();
        Function(path, k, false, args);
      } else if (auto it = classTables.find(lua_topointer(L, -1)); it != classTables.end()) {
        Class(sub, *it->second);
      } else if (depth < 4) {
        Namespace(sub, depth + 1);
      }
      lua_settop(L, t);
    }
  }

  bool IsNamespace(int idx) {
    if (!lua_getmetatable(L, idx)) return false;
    lua_getfield(L, -1, "__index");
    bool strict = lua_tocfunction(L, -1) == lua_detail::StrictIndex;
    lua_pop(L, 2);
    return strict;
  }
};

}  // namespace

std::string LuaDefinitions(LuaState& lua) {
  lua_State* L = lua.L();
  LuaStackGuard guard(L, "writing Lua definitions");
  Writer w{lua, L, {}, kPreamble, {}};
  for (auto& [name, type] : lua.Classes()) {
    LuaClassRec& rec = lua.ClassRecord(*type);
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec.table);
    w.classTables[lua_topointer(L, -1)] = &rec;
    lua_pop(L, 1);
  }
  std::vector<std::string> globals;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) globals.emplace_back(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  std::sort(globals.begin(), globals.end());
  // Namespaces first, so a class that also has a global name is written at its namespace path.
  for (bool namespaces : {true, false})
    for (auto& g : globals) {
      lua_getglobal(L, g.c_str());
      auto it = w.classTables.find(lua_topointer(L, -1));
      if (!namespaces && it != w.classTables.end())
        w.Class(g, *it->second);
      else if (namespaces && it == w.classTables.end() && w.IsNamespace(-1))
        w.Namespace(g, 0);
      lua_pop(L, 1);
    }
  return w.out;
}

}  // namespace mg
