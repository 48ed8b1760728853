#include "platform/lua/LuaBoundedLib.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "platform/lua/LuaWatchdog.h"

namespace mg {

namespace {

// Work units between two looks at the clock: a few microseconds of matching.
constexpr unsigned kCheckEvery = 4096;
constexpr int kMaxCaptures = 32;
// Recursion of the matcher (one level per quantifier or capture in the pattern).
constexpr int kMaxMatchDepth = 200;
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;

const char* kTooDeep = "calls between the engine and Lua nest deeper than the limit of %d levels";

unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Lua 5.1 patterns, written for a bounded run: every step counts toward a look at the clock and
// recursion is limited ("pattern too complex").
class Matcher {
 public:
  Matcher(lua_State* L, LuaWatchdog* w, const char* s, size_t ls, const char* p)
      : L_(L), watchdog_(w), srcInit_(s), srcEnd_(s + ls), patEnd_(p + std::strlen(p)) {}

  void Reset() {
    level_ = 0;
    depth_ = 0;
  }
  const char* Match(const char* s, const char* p);
  int PushCaptures(const char* s, const char* e, bool wholeIfNone);
  void PushOneCapture(int i, const char* s, const char* e);
  int level() const { return level_; }
  const char* srcInit() const { return srcInit_; }
  const char* srcEnd() const { return srcEnd_; }
  // Work done outside the matcher that still counts (copying replacements).
  void Work(size_t units) { Tick(units); }

 private:
  void Tick(size_t units = 1) {
    steps_ += units;
    if (steps_ >= kCheckEvery) {
      steps_ = 0;
      if (watchdog_) watchdog_->CheckFromC(L_);
    }
  }
  [[noreturn]] void Fail(const char* msg) {
    luaL_error(L_, "%s", msg);
    __builtin_unreachable();
  }
  const char* ClassEnd(const char* p);
  bool MatchBracket(int c, const char* p, const char* ec);
  bool SingleMatch(int c, const char* p, const char* ep);
  const char* MaxExpand(const char* s, const char* p, const char* ep);
  const char* MinExpand(const char* s, const char* p, const char* ep);
  const char* StartCapture(const char* s, const char* p, ptrdiff_t what);
  const char* EndCapture(const char* s, const char* p);
  const char* MatchBalance(const char* s, const char* p);
  const char* MatchCapture(const char* s, int l);
  int CheckCapture(int l);
  int CaptureToClose();

  lua_State* L_;
  LuaWatchdog* watchdog_;
  const char* srcInit_;
  const char* srcEnd_;
  const char* patEnd_;
  int level_ = 0;
  int depth_ = 0;
  size_t steps_ = 0;
  struct {
    const char* init;
    ptrdiff_t len;
  } capture_[kMaxCaptures];
};

bool MatchClass(int c, int cl) {
  bool res;
  switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = c == 0; break;
    default: return cl == c;
  }
  return std::isupper(cl) ? !res : res;
}

const char* Matcher::ClassEnd(const char* p) {
  char c = *p++;
  if (c == '%') {
    if (p >= patEnd_) Fail("malformed pattern (ends with '%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < patEnd_ && *p == '^') ++p;
    do {
      if (p >= patEnd_) Fail("malformed pattern (missing ']')");
      if (*p++ == '%' && p < patEnd_) ++p;  // an escape: "%]" does not close
    } while (p >= patEnd_ || *p != ']');
    return p + 1;
  }
  return p;
}

bool Matcher::MatchBracket(int c, const char* p, const char* ec) {
  bool sig = true;
  if (p[1] == '^') {
    sig = false;
    ++p;
  }
  while (++p < ec) {
    if (*p == '%') {
      ++p;
      if (MatchClass(c, U(*p))) return sig;
    } else if (p[1] == '-' && p + 2 < ec) {
      p += 2;
      if (U(p[-2]) <= c && c <= U(*p)) return sig;
    } else if (U(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool Matcher::SingleMatch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case '%': return MatchClass(c, U(p[1]));
    case '[': return MatchBracket(c, p, ep - 1);
    default: return U(*p) == c;
  }
}

const char* Matcher::Match(const char* s, const char* p) {
  if (++depth_ > kMaxMatchDepth) Fail("pattern too complex");
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{depth_};
  for (;;) {
    Tick();
    if (p >= patEnd_) return s;
    switch (*p) {
      case '(':
        if (p + 1 < patEnd_ && p[1] == ')') return StartCapture(s, p + 2, kCapPosition);
        return StartCapture(s, p + 1, kCapUnfinished);
      case ')': return EndCapture(s, p + 1);
      case '%':
        if (p + 1 < patEnd_) {
          if (p[1] == 'b') {
            s = MatchBalance(s, p + 2);
            if (!s) return nullptr;
            p += 4;
            continue;
          }
          if (p[1] == 'f') {
            p += 2;
            if (p >= patEnd_ || *p != '[') Fail("missing '[' after '%f' in pattern");
            const char* ep = ClassEnd(p);
            int prev = s == srcInit_ ? 0 : U(s[-1]);
            int cur = s < srcEnd_ ? U(*s) : 0;
            if (!MatchBracket(prev, p, ep - 1) && MatchBracket(cur, p, ep - 1)) {
              p = ep;
              continue;
            }
            return nullptr;
          }
          if (std::isdigit(U(p[1]))) {
            s = MatchCapture(s, U(p[1]));
            if (!s) return nullptr;
            p += 2;
            continue;
          }
        }
        break;
      case '$':
        if (p + 1 == patEnd_) return s == srcEnd_ ? s : nullptr;
        break;
      default: break;
    }
    const char* ep = ClassEnd(p);
    bool m = s < srcEnd_ && SingleMatch(U(*s), p, ep);
    char q = ep < patEnd_ ? *ep : '\0';
    switch (q) {
      case '?':
        if (m)
          if (const char* r = Match(s + 1, ep + 1)) return r;
        p = ep + 1;
        continue;
      case '*': return MaxExpand(s, p, ep);
      case '+': return m ? MaxExpand(s + 1, p, ep) : nullptr;
      case '-': return MinExpand(s, p, ep);
      default:
        if (!m) return nullptr;
        ++s;
        p = ep;
        continue;
    }
  }
}

const char* Matcher::MaxExpand(const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (s + i < srcEnd_ && SingleMatch(U(s[i]), p, ep)) {
    ++i;
    Tick();
  }
  for (; i >= 0; --i)
    if (const char* r = Match(s + i, ep + 1)) return r;
  return nullptr;
}

const char* Matcher::MinExpand(const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* r = Match(s, ep + 1)) return r;
    if (s < srcEnd_ && SingleMatch(U(*s), p, ep))
      ++s;
    else
      return nullptr;
  }
}

const char* Matcher::StartCapture(const char* s, const char* p, ptrdiff_t what) {
  if (level_ >= kMaxCaptures) Fail("too many captures");
  capture_[level_].init = s;
  capture_[level_].len = what;
  ++level_;
  const char* r = Match(s, p);
  if (!r) --level_;
  return r;
}

const char* Matcher::EndCapture(const char* s, const char* p) {
  int l = CaptureToClose();
  capture_[l].len = s - capture_[l].init;
  const char* r = Match(s, p);
  if (!r) capture_[l].len = kCapUnfinished;
  return r;
}

int Matcher::CaptureToClose() {
  for (int l = level_ - 1; l >= 0; --l)
    if (capture_[l].len == kCapUnfinished) return l;
  Fail("invalid pattern capture");
}

const char* Matcher::MatchBalance(const char* s, const char* p) {
  if (p + 1 >= patEnd_) Fail("unbalanced pattern");
  if (s >= srcEnd_ || *s != *p) return nullptr;
  char b = *p, e = p[1];
  int open = 1;
  while (++s < srcEnd_) {
    Tick();
    if (*s == e) {
      if (--open == 0) return s + 1;
    } else if (*s == b) {
      ++open;
    }
  }
  return nullptr;
}

int Matcher::CheckCapture(int l) {
  l -= '1';
  if (l < 0 || l >= level_ || capture_[l].len == kCapUnfinished) Fail("invalid capture index");
  return l;
}

const char* Matcher::MatchCapture(const char* s, int l) {
  l = CheckCapture(l);
  size_t len = size_t(capture_[l].len);
  Tick(len / 64);
  if (size_t(srcEnd_ - s) >= len && std::memcmp(capture_[l].init, s, len) == 0) return s + len;
  return nullptr;
}

void Matcher::PushOneCapture(int i, const char* s, const char* e) {
  if (i >= level_) {
    if (i != 0) Fail("invalid capture index");
    lua_pushlstring(L_, s, size_t(e - s));
    return;
  }
  ptrdiff_t l = capture_[i].len;
  if (l == kCapUnfinished) Fail("unfinished capture");
  if (l == kCapPosition)
    lua_pushinteger(L_, capture_[i].init - srcInit_ + 1);
  else
    lua_pushlstring(L_, capture_[i].init, size_t(l));
}

int Matcher::PushCaptures(const char* s, const char* e, bool wholeIfNone) {
  int n = level_ == 0 && wholeIfNone ? 1 : level_;
  luaL_checkstack(L_, n, "too many captures");
  for (int i = 0; i < n; ++i) PushOneCapture(i, s, e);
  return n;
}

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

LuaWatchdog* Dog(lua_State* L) { return static_cast<LuaWatchdog*>(lua_touserdata(L, lua_upvalueindex(1))); }

int FindAux(lua_State* L, bool find) {
  size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init < 0)
    init = 0;
  else if (size_t(init) > ls)
    init = ptrdiff_t(ls);
  if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
    // Two-way search: linear in both lengths.
    const void* hit = lp == 0 ? s + init : memmem(s + init, ls - size_t(init), p, lp);
    if (!hit) {
      lua_pushnil(L);
      return 1;
    }
    ptrdiff_t at = static_cast<const char*>(hit) - s;
    lua_pushinteger(L, at + 1);
    lua_pushinteger(L, at + ptrdiff_t(lp));
    return 2;
  }
  bool anchor = *p == '^';
  if (anchor) ++p;
  Matcher m(L, Dog(L), s, ls, p);
  const char* s1 = s + init;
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

int Find(lua_State* L) { return FindAux(L, true); }
int MatchFn(lua_State* L) { return FindAux(L, false); }

// Upvalues: the watchdog, the subject, the pattern, the position to go on from.
int GmatchStep(lua_State* L) {
  size_t ls = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(2), &ls);
  const char* p = lua_tostring(L, lua_upvalueindex(3));
  Matcher m(L, Dog(L), s, ls, p);
  for (const char* src = s + size_t(lua_tointeger(L, lua_upvalueindex(4))); src <= m.srcEnd(); ++src) {
    m.Reset();
    m.Work(1);
    if (const char* e = m.Match(src, p)) {
      lua_Integer next = e - s;
      if (e == src) ++next;  // an empty match: step past it
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(4));
      return m.PushCaptures(src, e, true);
    }
  }
  return 0;
}

int Gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchStep, 4);
  return 1;
}

void AddString(Matcher& m, luaL_Buffer* b, const char* s, const char* e, lua_State* L) {
  size_t l = 0;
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
      m.PushOneCapture(news[i] - '1', s, e);
      luaL_addvalue(b);
    }
  }
}

void AddValue(Matcher& m, luaL_Buffer* b, const char* s, const char* e, lua_State* L) {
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
      m.PushOneCapture(0, s, e);
      lua_gettable(L, 3);
      break;
    default: break;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, size_t(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int Gsub(lua_State* L) {
  size_t ls = 0;
  const char* src = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checkstring(L, 2);
  int tr = lua_type(L, 3);
  lua_Integer maxN = luaL_optinteger(L, 4, lua_Integer(ls) + 1);
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  LuaBoundedLib::Nested nested(L);  // replacements call back into Lua
  bool anchor = *p == '^';
  if (anchor) ++p;
  Matcher m(L, Dog(L), src, ls, p);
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
    if (e && e > src)
      src = e;
    else if (src < m.srcEnd())
      luaL_addchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  luaL_addlstring(&b, src, size_t(m.srcEnd() - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

// table.sort(t [, less]): a heap sort in place, n log n comparisons at worst whatever the
// comparator answers, each a step toward a look at the clock.
struct Sorter {
  lua_State* L;
  LuaWatchdog* watchdog;
  bool custom;
  unsigned steps = 0;

  // Whether t[i] < t[j].
  bool Less(int i, int j) {
    if (++steps >= kCheckEvery / 16) {
      steps = 0;
      if (watchdog) watchdog->CheckFromC(L);
    }
    bool r;
    if (custom) {
      lua_pushvalue(L, 2);
      lua_rawgeti(L, 1, i);
      lua_rawgeti(L, 1, j);
      lua_call(L, 2, 1);
      r = lua_toboolean(L, -1);
      lua_pop(L, 1);
    } else {
      lua_rawgeti(L, 1, i);
      lua_rawgeti(L, 1, j);
      r = lua_lessthan(L, -2, -1);
      lua_pop(L, 2);
    }
    return r;
  }
  void Swap(int i, int j) {
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, j);
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
  }
  void SiftDown(int root, int end) {  // 1-based heap over t[1..end]
    for (;;) {
      int child = root * 2;
      if (child > end) return;
      if (child + 1 <= end && Less(child, child + 1)) ++child;
      if (!Less(root, child)) return;
      Swap(root, child);
      root = child;
    }
  }
};

int Sort(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = int(lua_objlen(L, 1));
  bool custom = !lua_isnoneornil(L, 2);
  if (custom) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  LuaBoundedLib::Nested nested(L);  // comparators and __lt call back into Lua
  Sorter s{L, Dog(L), custom};
  for (int i = n / 2; i >= 1; --i) s.SiftDown(i, n);
  for (int end = n; end > 1; --end) {
    s.Swap(1, end);
    s.SiftDown(1, end - 1);
  }
  return 0;
}

// Calls upvalue 2 (the library's own function) with the arguments, one nesting level held.
int NestedCall(lua_State* L) {
  LuaBoundedLib::Nested nested(L);
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

void WrapNested(lua_State* L, int lib, const char* name, LuaWatchdog* w) {
  lua_pushlightuserdata(L, w);
  lua_getfield(L, lib, name);
  lua_pushcclosure(L, NestedCall, 2);
  lua_setfield(L, lib, name);
}

void Set(lua_State* L, int lib, const char* name, lua_CFunction f, LuaWatchdog* w) {
  lua_pushlightuserdata(L, w);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, lib, name);
}

// coroutine.wrap over the nested resume, so a wrapped coroutine resuming another counts too.
const char* kWrap = R"LUA(
local create, resume = ...
local function pass(ok, ...)
  if ok then return ... end
  error((...), 0)
end
return function(f)
  local co = create(f)
  return function(...) return pass(resume(co, ...)) end
end
)LUA";

}  // namespace

LuaBoundedLib::Nested::Nested(lua_State* L) : watchdog_(LuaWatchdog::Of(L)) {
  if (!watchdog_) return;
  if (watchdog_->depth() >= LuaWatchdog::kMaxNesting) luaL_error(L, kTooDeep, LuaWatchdog::kMaxNesting);
  watchdog_->Enter();
}

LuaBoundedLib::Nested::~Nested() {
  if (watchdog_) watchdog_->Leave();
}

void LuaBoundedLib::Install(lua_State* L) {
  LuaWatchdog* w = LuaWatchdog::Of(L);
  lua_getglobal(L, LUA_STRLIBNAME);
  int str = lua_gettop(L);
  Set(L, str, "find", Find, w);
  Set(L, str, "match", MatchFn, w);
  Set(L, str, "gmatch", Gmatch, w);
  Set(L, str, "gsub", Gsub, w);
  WrapNested(L, str, "format", w);  // %s calls __tostring
  lua_getglobal(L, LUA_TABLIBNAME);
  Set(L, lua_gettop(L), "sort", Sort, w);
  lua_getglobal(L, LUA_COLIBNAME);
  int co = lua_gettop(L);
  WrapNested(L, co, "resume", w);
  luaL_loadbuffer(L, kWrap, std::strlen(kWrap), "=coroutine");
  lua_getfield(L, co, "create");
  lua_getfield(L, co, "resume");
  lua_call(L, 2, 1);
  lua_setfield(L, co, "wrap");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  WrapNested(L, lua_gettop(L), "load", w);  // a reader function is called from C
  lua_settop(L, str - 1);
}

}  // namespace mg
