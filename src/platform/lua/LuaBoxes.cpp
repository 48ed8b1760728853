// Boxes and their metamethods: the userdata through which Lua sees a C++ object, how one is
// pushed, compared, printed and collected, and what a missing member or an opaque handle says.
#include <cstring>
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/NameSuggest.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaState.h"

namespace mg::lua_detail {

// The empty check matters: strchr also finds the terminating zero, so an empty name would count as
// a vowel.
std::string Article(const std::string& name) {
  bool vowel = !name.empty() && std::strchr("AEIOUaeiou", name[0]);
  return (vowel ? "an " : "a ") + name;
}

std::string Describe(lua_State* L, int idx) {
  // An absent argument is told apart from an explicit nil, which luaL_typename reports as "nil".
  if (lua_type(L, idx) == LUA_TNONE) return "no value";
  if (LuaBox* b = ToBox(L, idx)) return b->alive() ? b->cls->name : "destroyed " + b->cls->name;
  return luaL_typename(L, idx);
}

namespace {
void NewBox(LuaState& s, lua_State* L, void* ptr, const LuaTypeInfo& type, std::shared_ptr<LifeBlock> life, std::shared_ptr<void> keep) {
  void* mem = lua_newuserdata(L, sizeof(LuaBox));
  // Lua hands out raw memory, so the box is constructed in place; BoxGc runs the matching
  // destructor.
  auto* b = new (mem) LuaBox();
  b->cls = &type;
  b->ptr = ptr;
  b->life = std::move(life);
  b->keep = std::move(keep);
  // An unregistered class has no record and gets the shared opaque metatable. The metatable goes
  // on last, so metamethods find a filled box.
  b->rec = s.IsRegistered(type) ? &s.ClassRecord(type) : nullptr;
  int meta = b->rec ? b->rec->meta : s.opaqueMetaRef();
  lua_rawgeti(L, LUA_REGISTRYINDEX, meta);
  lua_setmetatable(L, -2);
}
}  // namespace

void PushObject(LuaState& s, lua_State* L, Object* o, const LuaTypeInfo& staticType) {
  if (!o || !o->Alive()) return lua_pushnil(L);
  // One Lua value per live object: equal objects are the same value, and usable as table keys.
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef());
  lua_pushlightuserdata(L, o);
  lua_rawget(L, -2);
  // The address alone proves nothing, as a new object may reuse that of a dead one. Only a
  // matching life block makes the cached box valid.
  if (LuaBox* b = ToBox(L, -1); b && b->life.get() == o->Life().get()) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  const LuaTypeInfo* cls = s.ChooseClass(typeid(*o), staticType);
  // The box stores the pointer that fromObject yields for the chosen class, not necessarily the
  // address of the Object, which is the cache key.
  NewBox(s, L, cls->fromObject(o), *cls, o->Life(), nullptr);
  lua_pushlightuserdata(L, o);
  lua_pushvalue(L, -2);
  // The stack is cache, box, key, box at this point, so -4 is the cache; removing it afterwards
  // leaves just the box.
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

void PushBox(LuaState& s, lua_State* L, void* ptr, const LuaTypeInfo& type, std::shared_ptr<LifeBlock> life, std::shared_ptr<void> keep) {
  // Unlike PushObject there is no cache: pushing one pointer twice makes two Lua values, which
  // BoxEq finds equal but which are different table keys.
  if (!ptr) return lua_pushnil(L);
  NewBox(s, L, ptr, type, std::move(life), std::move(keep));
}

namespace {
// Numbers are named by type instead of converted, since lua_tostring would change the stack value
// in place.
const char* KeyText(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : luaL_typename(L, idx); }
}  // namespace

int BoxGc(lua_State* L) {
  if (LuaBox* b = ToBox(L, 1)) b->~LuaBox();
  return 0;
}

int BoxEq(lua_State* L) {
  LuaBox* a = ToBox(L, 1);
  LuaBox* b = ToBox(L, 2);
  if (!a || !b) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // Objects are compared by Identity because two boxes of one object may hold pointers adjusted to
  // different classes. Other boxes compare the raw pointer.
  bool la = a->alive(), lb = b->alive();
  bool eq;
  if (!la || !lb)
    eq = !la && !lb;  // both destroyed read as the same absent object
  else if (a->cls->isObject && b->cls->isObject)
    eq = Identity(a) == Identity(b);
  else
    eq = a->ptr == b->ptr;
  lua_pushboolean(L, eq);
  return 1;
}

int BoxToString(lua_State* L) {
  LuaState* s = Self(L);
  LuaBox* b = ToBox(L, 1);
  if (!b || !b->alive()) {
    lua_pushliteral(L, "null");
    return 1;
  }
  // Gives "Entity (Player)" for an entity named Player; a component shows the name of the entity
  // it belongs to.
  std::string text = s->ClassName(*b->cls);
  if (!s->IsRegistered(*b->cls)) {
    text += " handle";
  } else if (b->cls->isObject) {
    Object* o = Identity(b);
    if (auto* e = dynamic_cast<Entity*>(o))
      text += " (" + e->name() + ")";
    else if (auto* c = dynamic_cast<Component*>(o))
      text += " (" + c->entity().name() + ")";
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

void AddKeys(lua_State* L, int idx, std::vector<std::string>& out) {
  // The string keys of a table and of the tables its metatables' __index chain to (the members
  // of base classes); a few levels, as class chains are short.
  if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
  // Works on a copy that each level replaces with the next table, so one pop at the end restores
  // the stack.
  lua_pushvalue(L, idx);
  for (int depth = 0; depth < 16 && lua_istable(L, -1); ++depth) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      lua_pop(L, 1);
      // Test the type before reading: lua_tostring on a number key would convert it in place and
      // confuse lua_next.
      if (lua_type(L, -1) == LUA_TSTRING) out.emplace_back(lua_tostring(L, -1));
    }
    // Raw access keeps the walk from running metamethods. An __index that is a function fails the
    // table test and ends the loop.
    if (!lua_getmetatable(L, -1)) break;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_remove(L, -2);
  }
  lua_pop(L, 1);
}

namespace {
// Every member name of a registered class and its bases.
void ClassMembers(LuaState& s, const LuaTypeInfo& t, std::vector<std::string>& out, int depth = 0) {
  // Bounds the recursion through the base links.
  if (depth > 16) return;
  auto own = s.MemberNames(t);
  out.insert(out.end(), own.begin(), own.end());
  for (auto& link : s.ClassRecord(t).bases) ClassMembers(s, *link.base->type, out, depth + 1);
}

// Pushes "<cls> has no member 'key' (did you mean ...)"; the C++ values are gone before the
// caller raises it.
void PushNoMember(lua_State* L, const char* cls, const std::vector<std::string>& known) {
  std::string text = std::string(cls) + " has no member '" + KeyText(L, 2) + "'";
  if (lua_type(L, 2) == LUA_TSTRING) text += DidYouMean(lua_tostring(L, 2), known);
  lua_pushlstring(L, text.data(), text.size());
}

int RaiseTop(lua_State* L) {
  // Level 1 is the code that called the metamethod, so the message carries the script's position.
  // Expects the message on top of the stack.
  luaL_where(L, 1);
  lua_insert(L, -2);
  lua_concat(L, 2);
  return lua_error(L);
}
}  // namespace

int IndexMissing(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  LuaState* s = Self(L);
  const char* cls = b ? s->ClassName(*b->cls).c_str() : luaL_typename(L, 1);
  // Tested before the member search, so a destroyed object is reported as such even when the name
  // is misspelled too.
  if (b && !b->alive()) return luaL_error(L, "cannot read '%s' of a destroyed %s", KeyText(L, 2), cls);
  {
    std::vector<std::string> known;
    if (b && s->IsRegistered(*b->cls)) ClassMembers(*s, *b->cls, known);
    PushNoMember(L, cls, known);
  }
  return RaiseTop(L);
}

int NewIndexMissing(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : luaL_typename(L, 1);
  if (b && !b->alive()) return luaL_error(L, "cannot set '%s' of a destroyed %s", KeyText(L, 2), cls);
  lua_pushvalue(L, 2);
  // A key that has a getter but still ended up here lacks a setter, hence "read-only". The lookup
  // honours __index, so inherited getters count.
  lua_gettable(L, lua_upvalueindex(1));  // the class's getters
  if (!lua_isnil(L, -1)) return luaL_error(L, "%s.%s is read-only", cls, KeyText(L, 2));
  {
    std::vector<std::string> known;
    AddKeys(L, lua_upvalueindex(1), known);
    PushNoMember(L, cls, known);
  }
  return RaiseTop(L);
}

int NoMember(lua_State* L) {
  // (name, table, key[, class info]): the message for a name an engine table does not have.
  std::vector<std::string> known;
  if (lua_istable(L, 2)) {
    lua_pushnil(L);
    while (lua_next(L, 2)) {
      lua_pop(L, 1);
      if (lua_type(L, -1) == LUA_TSTRING) known.emplace_back(lua_tostring(L, -1));
    }
  }
  // Fixes the frame at four slots: a class info that was not passed reads as nil and the loop
  // below is skipped.
  lua_settop(L, 4);
  for (int depth = 0; depth < 16 && lua_istable(L, 4); ++depth) {
    for (const char* part : {"sget", "methods", "base"}) {
      lua_getfield(L, 4, part);
      if (lua_istable(L, -1)) AddKeys(L, -1, known);
      lua_pop(L, 1);
    }
    // Slot 4 moves to the base class's info, so inherited names are suggested as well; the depth
    // limit stops a cycle.
    lua_getfield(L, 4, "baseinfo");
    lua_replace(L, 4);
  }
  std::string name = lua_isstring(L, 1) ? lua_tostring(L, 1) : "table";
  std::string text = name + " has no member '" + KeyText(L, 3) + "'";
  if (lua_type(L, 3) == LUA_TSTRING) text += DidYouMean(lua_tostring(L, 3), known);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int StrictIndex(lua_State* L) {
  // __index of an engine namespace table; upvalue 1: its dotted name.
  lua_pushcfunction(L, NoMember);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_call(L, 3, 1);
  luaL_where(L, 1);
  lua_insert(L, -2);
  lua_concat(L, 2);
  return lua_error(L);
}

int OpaqueIndex(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : "?";
  if (b && !b->alive()) return luaL_error(L, "cannot read '%s' of a destroyed %s", KeyText(L, 2), cls);
  return luaL_error(L, "%s is an opaque handle: it can only be passed back, it has no member '%s'", cls, KeyText(L, 2));
}

int OpaqueNewIndex(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : "?";
  return luaL_error(L, "%s is an opaque handle: it can only be passed back, it has no member '%s'", cls, KeyText(L, 2));
}

int BoundGc(lua_State* L) {
  void* p = lua_touserdata(L, 1);
  // The destroy function stored in the userdata knows what else it holds and cleans that up.
  if (p) static_cast<lua_detail::LuaFnMeta*>(p)->destroy(static_cast<lua_detail::LuaFnMeta*>(p));
  return 0;
}

int IsAlive(lua_State* L) {
  // Any value that is not a box counts as alive unless it is nil or absent, so even false gives
  // true.
  if (LuaBox* b = ToBox(L, 1))
    lua_pushboolean(L, b->alive());
  else
    lua_pushboolean(L, !lua_isnoneornil(L, 1));
  return 1;
}

int IsNull(lua_State* L) {
  // Called directly, IsAlive leaves its answer on top of this frame's stack, where the next line
  // reads it.
  IsAlive(L);
  lua_pushboolean(L, !lua_toboolean(L, -1));
  return 1;
}

}  // namespace mg::lua_detail
