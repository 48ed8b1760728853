/*
 * Runs Lua's pattern functions on LuaPatternMatcher, which does the matching while the code here
 * picks start positions and builds results. Find and Match share FindAux, Gmatch returns a closure
 * over GmatchStep, and Gsub feeds each match through AddValue into a buffer. Every attempt starts
 * with Reset, which must come before Match, and Work charges the effort to the time budget.
 */
#include "platform/lua/LuaBoundedString.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "platform/lua/LuaBoundedLib.h"
#include "platform/lua/LuaPatternMatcher.h"

namespace mg {

namespace {

// std::isdigit is undefined for negative values, which a plain char above 0x7F can be.
unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Turns a position counted from the end into one from the start: with len 5, -2 gives 4 and -9
// gives 0. Zero or a position past the end is left for the caller to clamp.
ptrdiff_t RelativePosition(lua_Integer pos, size_t len) {
  if (pos >= 0) return ptrdiff_t(pos);
  if (size_t(-pos) > len) return 0;
  return ptrdiff_t(len) + ptrdiff_t(pos) + 1;
}

bool NoSpecials(const char* p, size_t l) {
  for (size_t i = 0; i < l && p[i]; ++i)  // a zero ends a pattern
    if (std::strchr("^$*+?.([%-", p[i])) return false;
  return true;
}

int FindAux(lua_State* L, bool find) {
  size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init < 0)
    init = 0;
  else if (size_t(init) > ls)
    init = ptrdiff_t(ls);
  // Only find may take this shortcut, since match has to return text or captures.
  if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
    // Two-way search: linear in both lengths.
    const void* hit = lp == 0 ? s + init : memmem(s + init, ls - size_t(init), p, lp);
    if (!hit) {
      lua_pushnil(L);
      return 1;
    }
    ptrdiff_t at = static_cast<const char*>(hit) - s;
    // Lua positions are 1-based and inclusive: "ll" in "hello" is at offset 2 and returns 3 and 4.
    lua_pushinteger(L, at + 1);
    lua_pushinteger(L, at + ptrdiff_t(lp));
    return 2;
  }
  bool anchor = *p == '^';
  if (anchor) ++p;
  LuaPatternMatcher m(L, LuaBoundedLib::InstalledWatchdog(L), s, ls, p);
  const char* s1 = s + init;
  // The start equal to srcEnd is tried too, because an empty match can succeed there. An anchored
  // pattern gets one try.
  do {
    m.Reset();
    m.Work(1);
    if (const char* e = m.Match(s1, p)) {
      if (find) {
        lua_pushinteger(L, s1 - s + 1);
        lua_pushinteger(L, e - s);
        return m.PushCaptures(nullptr, nullptr, false) + 2;
      }
      return m.PushCaptures(s1, e, true);
    }
  } while (s1++ < m.srcEnd() && !anchor);
  lua_pushnil(L);
  return 1;
}

// Upvalues: the watchdog, the subject, the pattern, the position to go on from.
int GmatchStep(lua_State* L) {
  size_t ls = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(2), &ls);
  const char* p = lua_tostring(L, lua_upvalueindex(3));
  LuaPatternMatcher m(L, LuaBoundedLib::InstalledWatchdog(L), s, ls, p);
  for (const char* src = s + size_t(lua_tointeger(L, lua_upvalueindex(4))); src <= m.srcEnd(); ++src) {
    m.Reset();
    m.Work(1);
    if (const char* e = m.Match(src, p)) {
      // The offset is saved in upvalue 4 for the next call. Once an empty match at the end has
      // pushed it past srcEnd, the loop does not run and the iterator returns nothing, which ends
      // the for loop.
      lua_Integer next = e - s;
      if (e == src) ++next;  // an empty match: step past it
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(4));
      return m.PushCaptures(src, e, true);
    }
  }
  return 0;
}

void AddString(LuaPatternMatcher& m, luaL_Buffer* b, const char* s, const char* e, lua_State* L) {
  size_t l = 0;
  // A number at index 3 is converted to a string in place here.
  const char* news = lua_tolstring(L, 3, &l);
  m.Work(l / 64);
  for (size_t i = 0; i < l; ++i) {
    if (news[i] != '%') {
      luaL_addchar(b, news[i]);
      continue;
    }
    ++i;  // news[l] is the string's terminating zero, as Lua 5.1 reads it
    if (!std::isdigit(U(news[i]))) {
      luaL_addchar(b, news[i]);
    } else if (news[i] == '0') {
      luaL_addlstring(b, s, size_t(e - s));
      m.Work(size_t(e - s) / 64);
    } else {
      // Captures are numbered from zero in the matcher, so %1 asks for capture 0.
      m.PushOneCapture(news[i] - '1', s, e);
      luaL_addvalue(b);
    }
  }
}

void AddValue(LuaPatternMatcher& m, luaL_Buffer* b, const char* s, const char* e, lua_State* L) {
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: AddString(m, b, s, e, L); return;
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = m.PushCaptures(s, e, true);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      // The lookup key is the first capture, or the whole match if the pattern has none.
      m.PushOneCapture(0, s, e);
      lua_gettable(L, 3);
      break;
    default: break;
  }
  // A nil or false replacement keeps the matched text as it was.
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, size_t(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  // Takes the value from the top of the stack. The buffer may keep its own pieces below, so each
  // branch must leave exactly one value.
  luaL_addvalue(b);
}

}  // namespace

int LuaBoundedString::Find(lua_State* L) { return FindAux(L, true); }
int LuaBoundedString::Match(lua_State* L) { return FindAux(L, false); }

int LuaBoundedString::Gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  // The watchdog goes below the subject and pattern so that the upvalues end up in the order
  // GmatchStep reads.
  lua_insert(L, 1);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchStep, 4);
  return 1;
}

int LuaBoundedString::Gsub(lua_State* L) {
  size_t ls = 0;
  const char* src = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checkstring(L, 2);
  int tr = lua_type(L, 3);
  // The default is the most matches possible: one at each byte and one at the end.
  lua_Integer maxN = luaL_optinteger(L, 4, lua_Integer(ls) + 1);
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  LuaBoundedLib::Nested nested(L);  // replacements call back into Lua
  bool anchor = *p == '^';
  if (anchor) ++p;
  LuaPatternMatcher m(L, LuaBoundedLib::InstalledWatchdog(L), src, ls, p);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  lua_Integer n = 0;
  while (n < maxN) {
    m.Reset();
    m.Work(1);
    const char* e = m.Match(src, p);
    if (e) {
      ++n;
      AddValue(m, &b, src, e, L);
    }
    // An empty match copies one byte and moves on, or the loop would stay in place. Replacing "x*"
    // by "-" in "abc" gives "-a-b-c-" and a count of 4.
    if (e && e > src)
      src = e;
    else if (src < m.srcEnd())
      luaL_addchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  // Copies the tail left over when the count limit or an anchor stopped the loop early.
  luaL_addlstring(&b, src, size_t(m.srcEnd() - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace mg
