#pragma once
#include <lua.hpp>

#include <cstddef>

#include "platform/lua/LuaBoundedLib.h"
#include "platform/lua/LuaWatchdog.h"

namespace mg {

// Lua 5.1 patterns, written for a bounded run: every step counts toward a look at the clock and
// recursion is limited ("pattern too complex"). One matcher serves one subject and pattern;
// errors are Lua errors raised on its state.
class LuaPatternMatcher {
 public:
  // Recursion of the matcher (one level per quantifier or capture in the pattern).
  static constexpr int kMaxMatchDepth = 200;
  static constexpr int kMaxCaptures = 32;

  LuaPatternMatcher(lua_State* L, LuaWatchdog* w, const char* s, size_t ls, const char* p);

  void Reset() {
    level_ = 0;
    depth_ = 0;
  }
  // The end of a match of pattern `p` at `s`, or null.
  const char* Match(const char* s, const char* p);
  int PushCaptures(const char* s, const char* e, bool wholeIfNone);
  void PushOneCapture(int i, const char* s, const char* e);
  int level() const { return level_; }
  const char* srcInit() const { return srcInit_; }
  const char* srcEnd() const { return srcEnd_; }
  // Work done outside the matcher that still counts (copying replacements).
  void Work(size_t units) { Tick(units); }

 private:
  static constexpr ptrdiff_t kCapUnfinished = -1;
  static constexpr ptrdiff_t kCapPosition = -2;

  void Tick(size_t units = 1) {
    steps_ += units;
    if (steps_ >= LuaBoundedLib::kCheckEvery) {
      steps_ = 0;
      if (watchdog_) watchdog_->CheckFromC(L_);
    }
  }
  [[noreturn]] void Fail(const char* msg);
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

}  // namespace mg
