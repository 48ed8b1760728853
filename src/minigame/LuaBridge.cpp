#include "minigame/LuaBridge.h"

#include "effects/DOShake.h"
#include "minigame/CollisionCheck.h"
#include "minigame/DestroySelf.h"
#include "minigame/GameRoot.h"
#include "minigame/LoadController.h"
#include "minigame/LuaTools.h"
#include "minigame/MiniGameController.h"
#include "minigame/TriggerCheck.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaLoop.h"
#include "timer/TimerSvc.h"
#include "net/NetSvc.h"
#include "platform/assets/Sprite.h"
#include "sdk/QVUserInfo.h"

namespace mg {

namespace {

// OverlapBoxTransArray returns nil, or a table with one slot per collider found (nil where the
// collider belongs to `trans` itself) and its length in `n`, since Lua's # cannot count holes.
int OverlapBoxTransArray(lua_State* L) {
  LuaState& s = lua_detail::StateOf(L);
  const char* fn = "LuaTools.OverlapBoxTransArray";
  if (lua_gettop(L) != 3) return luaL_error(L, "%s: expected 3 arguments (trans, size, angle), got %d", fn, lua_gettop(L));
  Transform* trans = nullptr;  // the argument check casts only a live object
  if (LuaRefArg<Transform>::Check(L, 1, trans) != lua_detail::kOk) return luaL_error(L, "%s: argument 1 (trans) must be a Transform, got %s", fn, lua_detail::Describe(L, 1).c_str());
  Vec2 size;
  if (!lua_detail::ReadVec2(L, 2, size)) return luaL_error(L, "%s: argument 2 (size) must be a Vec2, got %s", fn, lua_detail::Describe(L, 2).c_str());
  if (!lua_isnumber(L, 3)) return luaL_error(L, "%s: argument 3 (angle) must be a number, got %s", fn, lua_detail::Describe(L, 3).c_str());
  float angle = float(lua_tonumber(L, 3));
  std::vector<Transform*> hits;
  try {
    hits = LuaTools::OverlapBoxTransArray(*trans, size, angle);
  } catch (const std::exception& e) {
    return luaL_error(L, "%s: %s", fn, e.what());
  }
  if (hits.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, int(hits.size()), 1);
  for (size_t i = 0; i < hits.size(); ++i) {
    if (!hits[i]) continue;
    lua_detail::PushAny(s, hits[i]);
    lua_rawseti(L, -2, int(i + 1));
  }
  lua_pushinteger(L, lua_Integer(hits.size()));
  lua_setfield(L, -2, "n");
  return 1;
}

// Timers for Lua games: the tasks are the service's, the callbacks Lua functions.
void RegisterTimerSvc(LuaState& lua) {
  using Fn = LuaFunctionRef;
  using Opt = std::optional<int>;
  LuaClass<TimerSvc>(lua, "TimerSvc")
      .Base<Component>()
      .StaticProperty("Instance", [] { return TimerSvc::Instance.Get(); })
      .Method(
          "AddTimeTask",
          [](TimerSvc& s, Fn fn, double delay, Opt unit, Opt count) { return s.AddScriptTimeTask(std::move(fn), delay, unit.value_or(0), count.value_or(1)); },
          {"callback", "delay", "timeUnit", "count"})
      .Method(
          "AddFrameTask", [](TimerSvc& s, Fn fn, int delay, Opt count) { return s.AddScriptFrameTask(std::move(fn), delay, count.value_or(1)); },
          {"callback", "delay", "count"})
      .Method(
          "ReplaceTimeTask",
          [](TimerSvc& s, int tid, Fn fn, float delay, Opt unit, Opt count) {
            return s.ReplaceScriptTimeTask(tid, std::move(fn), delay, unit.value_or(0), count.value_or(1));
          },
          {"tid", "callback", "delay", "timeUnit", "count"})
      .Method(
          "ReplaceFrameTask",
          [](TimerSvc& s, int tid, Fn fn, int delay, Opt count) { return s.ReplaceScriptFrameTask(tid, std::move(fn), delay, count.value_or(1)); },
          {"tid", "callback", "delay", "count"})
      .Method("DelTask", [](TimerSvc& s, int tid) { s.DelScriptTask(tid, false); }, {"tid"})
      .Method("DelFrameTask", [](TimerSvc& s, int tid) { s.DelScriptTask(tid, true); }, {"tid"})
      .Method<&TimerSvc::GetNowTime>("GetNowTime");
  LuaNamespace(lua, "PETimeUnit")
      .Value("Millisecond", int(PETimeUnit::Millisecond))
      .Value("Second", int(PETimeUnit::Second))
      .Value("Minute", int(PETimeUnit::Minute))
      .Value("Hour", int(PETimeUnit::Hour))
      .Value("Day", int(PETimeUnit::Day));
}

// GameRoot:StartLua(lua, fileName): checks a Lua state (a thread, as coroutine.running() or
// coroutine.create give) and a file name, and does nothing else.
int GameRootStartLua(lua_State* L) {
  const char* fn = "GameRoot.StartLua";
  if (lua_gettop(L) != 3) return luaL_error(L, "%s: expected 3 arguments (self, lua, fileName), got %d", fn, lua_gettop(L));
  GameRoot* self = nullptr;  // the argument check casts only a live object
  int status = LuaRefArg<GameRoot>::Check(L, 1, self);
  if (status == lua_detail::kDestroyed && LuaDerives(*lua_detail::ToBox(L, 1), TypeOf<GameRoot>()))
    return luaL_error(L, "%s: self is a destroyed GameRoot", fn);
  if (status != lua_detail::kOk) return luaL_error(L, "%s: self must be a GameRoot, got %s (call it with ':')", fn, lua_detail::Describe(L, 1).c_str());
  if (lua_type(L, 2) != LUA_TTHREAD) return luaL_error(L, "%s: argument 1 (lua) must be a Lua state (thread), got %s", fn, lua_detail::Describe(L, 2).c_str());
  if (lua_type(L, 3) != LUA_TSTRING) return luaL_error(L, "%s: argument 2 (fileName) must be a string, got %s", fn, lua_detail::Describe(L, 3).c_str());
  return 0;
}

}  // namespace

LuaLoop* BindLuaLoop(Entity& owner, LuaState& lua) {
  LuaLoop* loop = owner.AddComponent<LuaLoop>();
  loop->Bind(lua);
  return loop;
}

std::unique_ptr<LuaState> NewGameLuaState(Entity& owner, std::vector<std::string>& searchPaths, LuaLoop*& loop) {
  Engine& engine = owner.engine();
  searchPaths.push_back(engine.persistentDataPath() + "/Lua");
  searchPaths.push_back(engine.dataPath() + "/MyLua");
  searchPaths.push_back(engine.dataPath() + "/Lua/cjson");
  auto lua = std::make_unique<LuaState>(engine);
  if (engine.tracing()) {
    Engine* e = &engine;
    lua->SetCallHook([e](const std::string& line) { e->Trace("lua> " + line); });
  }
  loop = BindLuaLoop(owner, *lua);
  for (auto& p : searchPaths) lua->AddSearchPath(p);
  RegisterLuaBridge(*lua);
  return lua;
}

void RegisterLuaBridge(LuaState& lua) {
  RegisterBindingTools(lua);
  LuaClass<GameRoot>(lua, "GameRoot")
      .Base<Component>()
      .RawMethod("StartLua", GameRootStartLua)
      .Method<&GameRoot::InitPlayerInfoPanel>("InitPlayerInfoPanel", {"p1Path", "p2Path"})
      .Method<&GameRoot::ReqUpdateScore>("ReqUpdateScore", {"score1", "score2"})
      .Method<&GameRoot::RspUpdateScore>("RspUpdateScore", {"score1", "score2"})
      .Method<&GameRoot::GameOver>("GameOver", {"score1", "score2"})
      .StaticProperty(
          "Instance", [] { return GameRoot::Instance.Get(); }, [](GameRoot* g) { GameRoot::Instance = g; })
      .Property(
          "netSvc", [](GameRoot& g) { return g.netSvc.Get(); }, [](GameRoot& g, NetSvc* n) { g.netSvc = n; })
      .StaticProperty("userToken", &GameRoot::userToken)
      .StaticProperty("userHeadSprite", &GameRoot::userHeadSprite)
      .Property<&GameRoot::playerInfo1>("playerInfo1")
      .Property<&GameRoot::playerInfo2>("playerInfo2")
      .StaticProperty("UserInfo", [] { return GameRoot::UserInfo; });
  LuaClass<LuaTools>(lua, "LuaTools")
      .Base<Component>()
      .RawStatic("OverlapBoxTransArray", OverlapBoxTransArray)
      .StaticMethod("GetOverlapBoxTran", &LuaTools::GetOverlapBoxTran, {"trans", "size", "angle"})
      .StaticMethod("AddBtnLis", &LuaTools::AddBtnLis, {"obj", "func"});
  LuaClass<LoadController>(lua, "LoadController")
      .Base<Component>()
      .Method("CallLuaFunction", [](LoadController& c, const std::string& name) { c.CallLuaFunction(name); }, {"functionName"})
      .Property<&LoadController::luaFileName>("luaFileName");
  LuaClass<DestroySelf>(lua, "DestroySelf").Base<Component>().Property<&DestroySelf::destroyTime>("destroyTime");
  LuaClass<TriggerCheck>(lua, "TriggerCheck")
      .Base<Component>()
      .Property<&TriggerCheck::targetTag>("targetTag")
      .Property<&TriggerCheck::successCallBack>("successCallBack")
      .Property<&TriggerCheck::failedCallBack>("failedCallBack")
      .Property<&TriggerCheck::enterCallBack>("enterCallBack")
      .Property<&TriggerCheck::exitCallBack>("exitCallBack");
  LuaClass<CollisionCheck>(lua, "CollisionCheck")
      .Base<Component>()
      .Property<&CollisionCheck::targetTag>("targetTag")
      .Property<&CollisionCheck::successCallBack>("successCallBack")
      .Property<&CollisionCheck::failedCallBack>("failedCallBack")
      .Property<&CollisionCheck::enterCallBack>("enterCallBack")
      .Property<&CollisionCheck::exitCallBack>("exitCallBack");
  LuaClass<MiniGameController>(lua, "MiniGameController")
      .Base<Component>()
      .Method<&MiniGameController::PlayAudio>("PlayAudio", {"ClipName"})
      .Method<&MiniGameController::SetLevelStatistics>("SetLevelStatistics", {"level"})
      .Method("CallLuaFunction", [](MiniGameController& c, const std::string& name) { c.CallLuaFunction(name); }, {"functionName"})
      .StaticProperty(
          "Instance", [] { return MiniGameController::Instance.Get(); },
          [](MiniGameController* c) { MiniGameController::Instance = c; })
      .Property<&MiniGameController::luaFileName>("luaFileName");
  LuaClass<DOShake>(lua, "DOShake")
      .Base<Component>()
      .Method<&DOShake::KillShake>("KillShake")
      .Property<&DOShake::shakeValue>("shakeValue")
      .Property<&DOShake::duration>("duration")
      .Property<&DOShake::vibrato>("vibrato")
      .Property<&DOShake::randomness>("randomness")
      .Property<&DOShake::snapping>("snapping")
      .Property<&DOShake::fadeOut>("fadeOut")
      .Property<&DOShake::rotateValue>("rotateValue");
  RegisterTimerSvc(lua);
  RegisterEngineTypes(lua);
  RegisterTweenApi(lua);
}

}  // namespace mg
