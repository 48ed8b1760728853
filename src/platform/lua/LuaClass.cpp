/*
 * Builds the error messages for failed calls from Lua into bound functions, and connects class and
 * namespace tables held in the Lua registry. The call thunks in the header enter the error
 * functions when a count, self or argument check fails, or when a bound function throws. Those
 * functions compose their text in an inner block, push it and leave through one raising helper
 * that never returns. The table functions expect the value to store on top of the stack, or
 * nothing at all, and leave the stack balanced around that.
 */
#include "platform/lua/LuaClass.h"

namespace mg {

namespace lua_detail {

namespace {
// Raises the message on top of the stack, prefixed with the position of the calling Lua code.
int Raise(lua_State* L) {
  // Level 1 is the function that called the running C function. The insert moves the position
  // below the message, so the concat gives "position message" and not the reverse.
  luaL_where(L, 1);
  lua_insert(L, -2);
  lua_concat(L, 2);
  return lua_error(L);
}

void PushText(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

std::string Range(int min, int max) { return min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max); }

const char* kColonHint = " (call instance members with ':')";
}  // namespace

int CountError(lua_State* L, const LuaFnMeta& m, int got, int min, int max, bool instance) {
  {
    std::string text = m.qname + ": expected ";
    if (instance) {
      // min and max include self here: 2 and 3 give "expected 2 to 3 arguments (self and 1 to 2
      // more)".
      text += Range(min, max) + (max == 1 ? " argument" : " arguments") + " (self and " + Range(min - 1, max - 1) + " more), got " +
              std::to_string(got);
      LuaBox* b = ToBox(L, 1);
      // The hint appears unless the first argument is a live instance of the class, as a call with
      // '.' drops self. alive() must come before LuaCast, which needs an existing object.
      if (!(b && m.self && b->alive() && LuaCast(*b, *m.self))) text += kColonHint;
    } else {
      text += Range(min, max) + (max == 1 ? " argument" : " arguments") + ", got " + std::to_string(got);
    }
    PushText(L, text);
  }
  // The block above has ended, so its strings are already destroyed; lua_error may leave by
  // longjmp, which skips destructors.
  return Raise(L);
}

int SelfError(lua_State* L, const LuaFnMeta& m, int status, int kind) {
  {
    std::string cls = m.self ? m.self->name : "object";
    std::string text;
    if (status == kDestroyed) {
      LuaBox* b = ToBox(L, 1);
      // The box outlasts its object, so the class name can still be read from it.
      std::string own = b ? b->cls->name : cls;
      if (kind == 1)
        text = "cannot read '" + m.member + "' of a destroyed " + own;
      else if (kind == 2)
        text = "cannot set '" + m.member + "' of a destroyed " + own;
      else if (b && m.self && !LuaDerives(*b, *m.self))
        text = m.qname + ": self must be " + Article(cls) + ", got destroyed " + own;
      else
        text = m.qname + ": self is a destroyed " + own;
    } else {
      text = m.qname + ": self must be " + Article(cls) + ", got " + Describe(L, 1);
      if (kind == 0) text += kColonHint;
    }
    PushText(L, text);
  }
  return Raise(L);
}

int ArgError(lua_State* L, const LuaFnMeta& m, int argNo, int idx, int status, std::string (*expected)()) {
  {
    std::string label = "value";
    if (argNo > 0) {
      label = "argument " + std::to_string(argNo);
      // argNames counts from 0 and may be shorter than the argument list: argument 2 takes
      // argNames[1] if present.
      if (size_t(argNo) <= m.argNames.size() && !m.argNames[argNo - 1].empty()) label += " (" + m.argNames[argNo - 1] + ")";
    }
    std::string text = m.qname + ": " + label;
    if (status == kDestroyed) {
      LuaBox* b = ToBox(L, idx);
      text += " must be " + expected() + ", got destroyed " + (b ? b->cls->name : std::string("object"));
    } else if (status == kOutOfRange) {
      text += " is out of range for an integer";
    } else {
      text += " must be " + expected() + ", got " + Describe(L, idx);
    }
    PushText(L, text);
  }
  return Raise(L);
}

int NativeError(lua_State* L, const LuaFnMeta& m) {
  {
    size_t n = 0;
    const char* what = lua_tolstring(L, -1, &n);
    // Copied before the pop, because the pointer is only good while the value is on the stack. A
    // value that is no string or number gives "error", 5 characters.
    std::string text = m.qname + ": " + std::string(what ? what : "error", what ? n : 5);
    lua_pop(L, 1);
    PushText(L, text);
  }
  return Raise(L);
}

namespace {
// Fills the callable slot of LuaBound for raw functions, whose thunk is the lua_CFunction itself.
struct Nothing {};
}  // namespace

void PushRaw(LuaState& s, lua_CFunction f, std::string qname) {
  // "Log.Info" gives "Info"; a name without a dot is taken whole. This must be done before qname
  // is moved from.
  std::string member = qname.substr(qname.rfind('.') == std::string::npos ? 0 : qname.rfind('.') + 1);
  PushBound(s, Nothing{}, f, std::move(qname), std::move(member), nullptr, {});
}

void SetInRef(lua_State* L, int ref, const std::string& name) {
  LuaStackGuard guard(L, "storing a member", -1);  // takes the value on top
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlstring(L, name.data(), name.size());
  // The stack is value, table, name, so -3 is the value. rawset consumes the copy and the name,
  // and the final pop removes the table and the original.
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void SetBase(LuaState& s, const LuaTypeInfo& derived, const LuaTypeInfo& base, void* (*up)(void*)) {
  lua_State* L = s.L();
  LuaClassRec& d = s.ClassRecord(derived);
  LuaClassRec& b = s.ClassRecord(base);
  bool known = false;
  // Repeating the call adds no second link, though the tables below are chained again.
  for (auto& l : d.bases) known |= l.base == &b;
  if (!known) d.bases.push_back({&b, up});
  LuaStackGuard guard(L, "chaining a class to its base");
  // Each derived table gets a metatable whose __index is the matching base table, so a missed
  // lookup climbs class by class. A table has one metatable, hence one base per class.
  const std::pair<int, int> chains[] = {{d.methods, b.methods}, {d.getters, b.getters}, {d.setters, b.setters}, {d.vsetters, b.vsetters}};
  for (auto [mine, theirs] : chains) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, mine);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, theirs);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, d.info);
  lua_pushliteral(L, "base");
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.table);
  lua_rawset(L, -3);
  lua_pushliteral(L, "baseinfo");
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.info);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void PlaceClass(LuaState& s, const LuaTypeInfo& t, const std::string& name, const std::string& ns) {
  lua_State* L = s.L();
  LuaStackGuard guard(L, "placing a class");
  s.PushNamespace(ns);
  lua_pushlstring(L, name.data(), name.size());
  // The class table itself is stored, not a copy, so members registered later show up under this
  // name too.
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.ClassRecord(t).table);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace lua_detail

void LuaNamespace::Store(const std::string& name) {
  lua_State* L = s_.L();
  LuaStackGuard guard(L, "storing in a namespace", -1);  // takes the value on top
  s_.PushNamespace(path_);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

}  // namespace mg
