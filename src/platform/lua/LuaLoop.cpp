/*
 * Runs the update, lateupdate and fixedupdate functions of a Lua library from the engine's
 * component callbacks. Bind stores the three references, then OnStart, or Bind itself on a started
 * component, checks the event tables and destroys the component if one is missing. Each beat first
 * passes through Ready, and the update and late beats finish by pacing the collector against one
 * shared heap mark.
 */
#include "platform/lua/LuaLoop.h"

#include "platform/core/Engine.h"
#include "platform/lua/LuaStackGuard.h"
#include "platform/lua/LuaState.h"

namespace mg {

void LuaLoop::Bind(LuaState& state) {
  lua_State* L = state.L();
  LuaStackGuard guard(L, "LuaLoop::Bind");
  lua_rawgeti(L, LUA_REGISTRYINDEX, state.libRef());
  // Each fetched function stays on the stack, so the table sinks from -1 to -2 to -3; the closing
  // pop of 4 removes it with the three functions.
  lua_getfield(L, -1, "update");
  update_ = LuaFunctionRef(state, -1);
  lua_getfield(L, -2, "lateupdate");
  late_ = LuaFunctionRef(state, -1);
  lua_getfield(L, -3, "fixedupdate");
  fixed_ = LuaFunctionRef(state, -1);
  lua_pop(L, 4);
  removed_ = false;
  if (Started()) CheckBeats();
}

void LuaLoop::OnStart() { CheckBeats(); }

void LuaLoop::CheckBeats() {
  bool ok = false;
  if (LuaState* s = update_.state()) {
    lua_State* L = s->L();
    LuaStackGuard guard(L, "LuaLoop::CheckBeats");
    ok = true;
    for (const char* beat : {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"}) {
      lua_getglobal(L, beat);
      ok = ok && lua_istable(L, -1);
      lua_pop(L, 1);
    }
  }
  if (ok) return;
  engine().log().Warning("LuaLoop: the Lua events UpdateBeat, LateUpdateBeat and FixedUpdateBeat are missing; the loop removes itself");
  removed_ = true;
  engine().Destroy(this);
}

void LuaLoop::OnUpdate() {
  if (!Ready()) return;
  const Time& t = engine().time();
  if (engine().watchScripts() && t.unscaledTime - lastReloadCheck_ >= kReloadCheckSeconds) {
    lastReloadCheck_ = t.unscaledTime;
    if (LuaState* s = update_.state()) s->watcher().ReloadChanged();
  }
  update_.TryCall(t.deltaTime, t.unscaledDeltaTime);
  if (LuaState* s = update_.state()) PaceCollector(*s);
}

void LuaLoop::OnLateUpdate() {
  if (!Ready()) return;
  late_.TryCall();
  if (LuaState* s = late_.state()) PaceCollector(*s);
}

// With gcPaceKb at 1024 and the mark at 5000, a heap of 5900 KB waits and one of 6024 takes a
// step. The mark is read again after the step, so growth counts from what the step left.
void LuaLoop::PaceCollector(LuaState& s) {
  lua_State* L = s.L();
  int kb = lua_gc(L, LUA_GCCOUNT, 0);
  if (heapKb_ < 0 || kb < heapKb_) heapKb_ = kb;  // first beat, or the collector freed memory meanwhile
  if (kb - heapKb_ < gcPaceKb) return;
  s.GcStep(gcStepKb);
  heapKb_ = lua_gc(L, LUA_GCCOUNT, 0);
}

void LuaLoop::OnFixedUpdate() {
  if (!Ready()) return;
  fixed_.TryCall(engine().time().fixedDeltaTime);
}

}  // namespace mg
