#pragma once
// Internal to the Lua binding (src/platform/lua and its class builder): what a state keeps in the
// Lua registry for each registered class and for itself, and the few helpers its parts share to
// build those tables. Not for users of the binding.
#include <lua.hpp>

#include <string>
#include <vector>

#include "platform/lua/LuaTypes.h"

namespace mg {

class LuaState;

// What one state declares of a class: its Lua name, the bases it links, and its Lua tables
// (registry references). Only that state's thread reads or writes it.
struct LuaClassRec {
  const LuaTypeInfo* type = nullptr;
  LuaState* state = nullptr;  // the state that keeps this record
  bool registered = false;
  std::string name;         // the name this state registered the class under
  struct BaseLink {
    const LuaClassRec* base;  // the base's record in the same state
    void* (*up)(void*);       // derived pointer -> base pointer
  };
  std::vector<BaseLink> bases;
  int meta = LUA_NOREF;     // instance metatable
  int methods = LUA_NOREF;  // instance methods (chained to the base's)
  int getters = LUA_NOREF;
  int setters = LUA_NOREF;
  int vsetters = LUA_NOREF;  // of Vec2 and Vec3 properties
  int table = LUA_NOREF;    // the class table Lua sees (statics)
  int info = LUA_NOREF;     // {base=, sget=, sset=, name=} used by the class table's metamethods
  int sget = LUA_NOREF;
  int sset = LUA_NOREF;
};

// The tables and functions a state keeps for itself (registry references).
struct LuaRegistryRefs {
  int cache = LUA_NOREF;       // engine object -> its box (weak values)
  int opaqueMeta = LUA_NOREF;  // metatable of objects of unregistered classes
  int boundMeta = LUA_NOREF;   // metatable of bound C++ callables
  int vec2 = LUA_NOREF, vec3 = LUA_NOREF, color = LUA_NOREF;  // value metatables
  int lib = LUA_NOREF;         // the binding's Lua library
  int shared = LUA_NOREF;      // {__eq=, __tostring=, __gc=} every box shares
};

namespace lua_detail {

// The state a C function was pushed with (its first upvalue).
inline LuaState* Self(lua_State* L) { return static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1))); }
inline void PushClosure(lua_State* L, LuaState* s, lua_CFunction f) {
  lua_pushlightuserdata(L, s);
  lua_pushcclosure(L, f, 1);
}
// The engine object a box holds, or null for a record.
inline Object* Identity(const LuaBox* b) { return b->cls->isObject ? b->cls->toObject(b->ptr) : nullptr; }
// Pops the top value into the registry; its reference.
inline int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }
// table[key] = top (popped), without metamethods.
inline void RawSetField(lua_State* L, int table, const char* key) {
  table = table < 0 ? lua_gettop(L) + table + 1 : table;
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_rawset(L, table);
}

// The arguments, each through the global tostring (under the nesting limit: __tostring is Lua),
// joined with `sep` and left on top of the stack; a result that is not a string raises
// `notString`. Shared by print and the log functions.
const char* JoinTostring(lua_State* L, char sep, const char* notString, size_t* len);

// The C functions a state installs, each defined with its concept: boxes (LuaBoxes.cpp) ...
int BoxGc(lua_State* L);
int BoxEq(lua_State* L);
int BoxToString(lua_State* L);    // upvalue: the state
int IndexMissing(lua_State* L);   // upvalue: the state
int NewIndexMissing(lua_State* L);  // upvalue: the class's getters
// (name, table, key[, class info]) -> "name has no member 'key' (did you mean 'x'?)".
int NoMember(lua_State* L);
// __index of the engine's namespace tables (upvalue: the name): an unknown name is an error.
int StrictIndex(lua_State* L);
// Appends the string keys of the table at idx and of its __index chain.
void AddKeys(lua_State* L, int idx, std::vector<std::string>& out);
int OpaqueIndex(lua_State* L);
int OpaqueNewIndex(lua_State* L);
int BoundGc(lua_State* L);
int IsAlive(lua_State* L);
int IsNull(lua_State* L);
// ... and scripts (LuaScripts.cpp).
int Searcher(lua_State* L);    // upvalue: the state
int LoadScript(lua_State* L);  // upvalue: the state
int DoScript(lua_State* L);    // upvalue: the state

}  // namespace lua_detail

}  // namespace mg
