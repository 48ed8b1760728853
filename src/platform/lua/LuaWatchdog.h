#pragma once
#include <cstdint>
#include <functional>
#include <lua.hpp>
#include <string>
#include <thread>

namespace mg {

// Stops a call from C++ into Lua that runs past its time budget, with a Lua error at the line
// it was running, so the caller reports it like any script error. LuaJIT checks count hooks
// only in the interpreter, never inside compiled traces; traces recorded while the JIT profiler
// runs in line mode do check for the profiler's hook, so the state that holds the one profiler
// of the process keeps its JIT. Other states (a second one on the same thread, or states on
// other threads) run with the JIT off under a count hook. Once the budget is spent every
// instruction raises, so a script that catches the error with pcall cannot keep running; the
// first expiry also goes to the expiry handler, which stops the game for good.
class LuaWatchdog {
 public:
  using ExpiryHandler = std::function<void(const std::string& text)>;
  // Calls between the engine and Lua nested deeper than this are refused with a Lua error; it
  // holds on a 1 MiB thread stack.
  static constexpr int kMaxNesting = 40;

  LuaWatchdog(lua_State* L, double budgetSeconds);
  ~LuaWatchdog();
  LuaWatchdog(const LuaWatchdog&) = delete;
  LuaWatchdog& operator=(const LuaWatchdog&) = delete;

  // Chooses how the state is watched (profiler or count hook). Runs once the state's libraries
  // are open, since opening the JIT library switches the compiler on.
  void Install();
  // Around every call into Lua; the outermost one arms the budget. The clock is first read at
  // the first check inside the call (within one sampling interval of its start), so the many
  // short calls of a frame never read it at all.
  // Both say whether the call is the outermost one.
  bool Enter() {
    if (depth_++ > 0) return false;
    deadline_ = kUnset;
    return true;
  }
  bool Leave() {
    if (--depth_ > 0) return false;
    if (expired_) Recover();
    return true;
  }
  bool inside() const { return depth_ > 0; }
  // Calls into Lua (and library calls that call back into Lua) nested at the moment.
  int depth() const { return depth_; }
  // C code that works long (pattern matching, sorting) checks the budget now and then.
  void CheckFromC(lua_State* L) { Check(L); }
  // The watchdog of a state, for the library functions that check it.
  static LuaWatchdog* Of(lua_State* L);
  // Told once, at the first expiry: the message at the game's line and the traceback from there.
  void SetExpiryHandler(ExpiryHandler h) { onExpiry_ = std::move(h); }
  bool expiredOnce() const { return expiredOnce_; }
  double budget() const { return budget_; }
  void SetBudget(double seconds) { budget_ = seconds; }
  // Whether this state holds the JIT profiler (and keeps its JIT on).
  bool profiled() const { return profiled_; }

 private:
  static void OnProfile(void* data, lua_State* L, int samples, int vmstate);
  static void OnCount(lua_State* L, lua_Debug* ar);
  void Check(lua_State* L);
  [[noreturn]] void Expire(lua_State* L);
  void TakeProfiler();
  void DropProfiler();
  void UseCountHook();
  void RestoreHooks();
  void Recover();
  static constexpr int64_t kUnset = INT64_MIN;

  lua_State* L_;
  std::thread::id thread_;
  double budget_;
  int depth_ = 0;
  bool expired_ = false;
  bool expiredOnce_ = false;
  ExpiryHandler onExpiry_;
  bool profiled_ = false;
  int64_t deadline_ = kUnset;  // milliseconds of the coarse monotonic clock
};

}  // namespace mg
