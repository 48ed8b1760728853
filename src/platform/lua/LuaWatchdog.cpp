#include "platform/lua/LuaWatchdog.h"


#include <time.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace mg {

namespace {
// Instructions between two clock reads in the interpreter.
constexpr int kCountHookEvery = 1000;
// The JIT profiler's sampling interval in line mode, in milliseconds.
const char* kProfileMode = "li10";
char kRegistryKey;

// Milliseconds of a coarse monotonic clock: a few nanoseconds to read, which every call into Lua
// pays once; a budget of seconds does not need better.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The one JIT profiler of the process, and every watched state (newest last).
struct Watched {
  std::mutex mutex;
  std::vector<LuaWatchdog*> all;
  LuaWatchdog* holder = nullptr;
};
Watched& Registry() {
  static Watched w;
  return w;
}

// ThreadSanitizer delivers signals only when the thread next enters instrumented code, which a
// compiled loop never does: under it every state runs interpreted under the count hook.
#if defined(__SANITIZE_THREAD__)
constexpr bool kProfilerUsable = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kProfilerUsable = false;
#else
constexpr bool kProfilerUsable = true;
#endif
#else
constexpr bool kProfilerUsable = true;
#endif

LuaWatchdog* FindIn(lua_State* L) {
  lua_pushlightuserdata(L, &kRegistryKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* w = static_cast<LuaWatchdog*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return w;
}
}  // namespace

LuaWatchdog* LuaWatchdog::Of(lua_State* L) { return FindIn(L); }

LuaWatchdog::LuaWatchdog(lua_State* L, double budgetSeconds) : L_(L), thread_(std::this_thread::get_id()), budget_(budgetSeconds) {
  lua_pushlightuserdata(L_, &kRegistryKey);
  lua_pushlightuserdata(L_, this);
  lua_rawset(L_, LUA_REGISTRYINDEX);
}

void LuaWatchdog::Install() {
  Watched& r = Registry();
  std::lock_guard lock(r.mutex);
  // The newest state of a thread takes the profiler from an idle older one: a game replaces its
  // scene (and the scene's state) far more often than it runs two busy states side by side.
  LuaWatchdog* h = r.holder;
  if (kProfilerUsable && (!h || (h->thread_ == thread_ && !h->inside()))) {
    if (h) {
      h->DropProfiler();
      h->UseCountHook();
    }
    TakeProfiler();
    r.holder = this;
  } else {
    UseCountHook();
  }
  r.all.push_back(this);
}

LuaWatchdog::~LuaWatchdog() {
  Watched& r = Registry();
  std::lock_guard lock(r.mutex);
  if (std::find(r.all.begin(), r.all.end(), this) == r.all.end()) return;  // never installed
  r.all.erase(std::remove(r.all.begin(), r.all.end(), this), r.all.end());
  lua_sethook(L_, nullptr, 0, 0);
  if (r.holder != this) return;
  DropProfiler();
  r.holder = nullptr;
  for (auto it = r.all.rbegin(); it != r.all.rend(); ++it)
    if ((*it)->thread_ == thread_ && !(*it)->inside()) {
      LuaWatchdog* next = *it;
      lua_sethook(next->L_, nullptr, 0, 0);
      luaJIT_setmode(next->L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
      next->TakeProfiler();
      r.holder = next;
      break;
    }
}

void LuaWatchdog::TakeProfiler() {
  luaJIT_profile_start(L_, kProfileMode, OnProfile, this);
  profiled_ = true;
}

void LuaWatchdog::DropProfiler() {
  if (!profiled_) return;
  luaJIT_profile_stop(L_);
  profiled_ = false;
}

void LuaWatchdog::UseCountHook() {
  luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  lua_sethook(L_, OnCount, LUA_MASKCOUNT, kCountHookEvery);
}

void LuaWatchdog::RestoreHooks() {
  if (profiled_)
    lua_sethook(L_, nullptr, 0, 0);
  else
    lua_sethook(L_, OnCount, LUA_MASKCOUNT, kCountHookEvery);
}

void LuaWatchdog::Recover() {
  expired_ = false;
  RestoreHooks();
}

void LuaWatchdog::OnProfile(void* data, lua_State* L, int, int) { static_cast<LuaWatchdog*>(data)->Check(L); }

void LuaWatchdog::OnCount(lua_State* L, lua_Debug*) {
  if (LuaWatchdog* w = FindIn(L)) w->Check(L);
}

void LuaWatchdog::Check(lua_State* L) {
  if (depth_ == 0 || budget_ <= 0) return;
  if (expired_) Expire(L);
  int64_t now = NowMs();
  if (deadline_ == kUnset)
    deadline_ = now + int64_t(budget_ * 1000);
  else if (now >= deadline_)
    Expire(L);
}

void LuaWatchdog::Expire(lua_State* L) {
  bool first = !expired_;
  if (first) {
    expired_ = true;
    // From now on the interpreter raises at every instruction, also after a pcall caught it.
    lua_sethook(L, OnCount, LUA_MASKCOUNT, 1);
  }
  // The line is the game's: the first Lua frame (a pattern match or a sort is a C frame).
  lua_Debug ar;
  char where[256] = "";
  for (int level = 0; lua_getstack(L, level, &ar); ++level)
    if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
      std::snprintf(where, sizeof where, "%s:%d: ", ar.short_src, ar.currentline);
      break;
    }
  char budget[32];
  std::snprintf(budget, sizeof budget, "%g", budget_);
  lua_pushfstring(L, "%sthe script ran longer than its time budget of %s s and was stopped", where, budget);
  if (first && !expiredOnce_) {
    expiredOnce_ = true;
    if (onExpiry_) {
      luaL_traceback(L, L, lua_tostring(L, -1), 0);
      std::string text = lua_tostring(L, -1);
      lua_pop(L, 1);
      onExpiry_(text);
    }
  }
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace mg
