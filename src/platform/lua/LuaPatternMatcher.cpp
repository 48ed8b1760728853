/*
 * Matches a Lua pattern against a subject by backtracking. Match walks the pattern in a loop and
 * recurses for captures and for quantifiers that may need another try; null tells the caller that
 * this branch failed, anything else is the end of the match. The capture array and level_ are
 * shared by the whole recursion, so a failed branch undoes its change before it returns.
 * Characters travel as unsigned values, since the ctype calls do not accept negative ones other
 * than EOF.
 */
#include "platform/lua/LuaPatternMatcher.h"

#include <cctype>
#include <cstring>


namespace mg {

namespace {

unsigned char U(char c) { return static_cast<unsigned char>(c); }

// An upper-case class letter negates the class, so %D takes 'x'. A character that names no class
// stands for itself, so %. takes only a dot.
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

}  // namespace

// The pattern ends at its first zero byte, while the subject has an explicit length and may
// contain zeros; %z is the way to match those.
LuaPatternMatcher::LuaPatternMatcher(lua_State* L, LuaWatchdog* w, const char* s, size_t ls, const char* p)
    : L_(L), watchdog_(w), srcInit_(s), srcEnd_(s + ls), patEnd_(p + std::strlen(p)) {}

void LuaPatternMatcher::Fail(const char* msg) {
  luaL_error(L_, "%s", msg);
  __builtin_unreachable();
}

const char* LuaPatternMatcher::ClassEnd(const char* p) {
  char c = *p++;
  if (c == '%') {
    if (p >= patEnd_) Fail("malformed pattern (ends with '%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < patEnd_ && *p == '^') ++p;
    // The body runs before the test, so a ']' directly after '[' or '[^' is a member of the set:
    // "[]]" matches ']'.
    do {
      if (p >= patEnd_) Fail("malformed pattern (missing ']')");
      if (*p++ == '%' && p < patEnd_) ++p;  // an escape: "%]" does not close
    } while (p >= patEnd_ || *p != ']');
    return p + 1;
  }
  return p;
}

// Expects p on '[' and ec on the closing ']'. A '-' forms a range only with a member on both
// sides: "[a-z]" spans a to z, but in "[a-]" p + 2 reaches ec, so both characters are plain
// members.
bool LuaPatternMatcher::MatchBracket(int c, const char* p, const char* ec) {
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

bool LuaPatternMatcher::SingleMatch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case '%': return MatchClass(c, U(p[1]));
    case '[': return MatchBracket(c, p, ep - 1);
    default: return U(*p) == c;
  }
}

// Tries the match at s only; moving the start along the subject is up to the caller. A '^' is no
// anchor here: outside a set it is compared as a plain character.
const char* LuaPatternMatcher::Match(const char* s, const char* p) {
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
            // Both ends of the subject count as a zero byte here. So %f[%w] on "a b" matches
            // before 'a' and before 'b', where the set starts to hold, but not at the space.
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
        // Only a '$' that ends the pattern is an anchor; elsewhere it goes on to be matched as a
        // plain character.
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
        // An item without a quantifier advances inside the loop, so a long run of plain characters
        // adds no recursion depth.
        ++s;
        p = ep;
        continue;
    }
  }
}

const char* LuaPatternMatcher::MaxExpand(const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (s + i < srcEnd_ && SingleMatch(U(s[i]), p, ep)) {
    ++i;
    Tick();
  }
  // Longest first, then one character less each time. For "a*ab" on "aaab" the count reaches 3,
  // "ab" fails at the 'b', and with 2 it matches. At 0 the item is skipped altogether.
  for (; i >= 0; --i)
    if (const char* r = Match(s + i, ep + 1)) return r;
  return nullptr;
}

const char* LuaPatternMatcher::MinExpand(const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* r = Match(s, ep + 1)) return r;
    if (s < srcEnd_ && SingleMatch(U(*s), p, ep))
      ++s;
    else
      return nullptr;
  }
}

const char* LuaPatternMatcher::StartCapture(const char* s, const char* p, ptrdiff_t what) {
  if (level_ >= kMaxCaptures) Fail("too many captures");
  capture_[level_].init = s;
  capture_[level_].len = what;
  ++level_;
  const char* r = Match(s, p);
  if (!r) --level_;
  return r;
}

const char* LuaPatternMatcher::EndCapture(const char* s, const char* p) {
  int l = CaptureToClose();
  capture_[l].len = s - capture_[l].init;
  const char* r = Match(s, p);
  // Open again, so another branch can close it elsewhere: "(a*)ab" on "aab" first records length
  // 2, fails, and then records 1.
  if (!r) capture_[l].len = kCapUnfinished;
  return r;
}

int LuaPatternMatcher::CaptureToClose() {
  // The latest open capture closes first, which pairs nested parentheses: in "((a)b)" the first
  // ')' ends capture 1 and the second ends capture 0.
  for (int l = level_ - 1; l >= 0; --l)
    if (capture_[l].len == kCapUnfinished) return l;
  Fail("invalid pattern capture");
}

const char* LuaPatternMatcher::MatchBalance(const char* s, const char* p) {
  if (p + 1 >= patEnd_) Fail("unbalanced pattern");
  if (s >= srcEnd_ || *s != *p) return nullptr;
  char b = *p, e = p[1];
  int open = 1;
  while (++s < srcEnd_) {
    Tick();
    // The closer is tested before the opener, so when both are the same character the next one
    // ends the match. For %b() on "(a(b)c)d" the count goes 1, 2, 1, 0 and the result points at
    // 'd'.
    if (*s == e) {
      if (--open == 0) return s + 1;
    } else if (*s == b) {
      ++open;
    }
  }
  return nullptr;
}

int LuaPatternMatcher::CheckCapture(int l) {
  // The argument is the digit's character code: '1' becomes index 0, and '0' becomes -1 and is
  // refused.
  l -= '1';
  if (l < 0 || l >= level_ || capture_[l].len == kCapUnfinished) Fail("invalid capture index");
  return l;
}

const char* LuaPatternMatcher::MatchCapture(const char* s, int l) {
  l = CheckCapture(l);
  size_t len = size_t(capture_[l].len);
  Tick(len / 64);
  // A position capture has length -2, which turns into a huge size_t, so it fails the size test
  // before memcmp can read anything.
  if (size_t(srcEnd_ - s) >= len && std::memcmp(capture_[l].init, s, len) == 0) return s + len;
  return nullptr;
}

void LuaPatternMatcher::PushOneCapture(int i, const char* s, const char* e) {
  // Index 0 without captures stands for the whole match, from s to e.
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

int LuaPatternMatcher::PushCaptures(const char* s, const char* e, bool wholeIfNone) {
  int n = level_ == 0 && wholeIfNone ? 1 : level_;
  luaL_checkstack(L_, n, "too many captures");
  for (int i = 0; i < n; ++i) PushOneCapture(i, s, e);
  return n;
}

}  // namespace mg
