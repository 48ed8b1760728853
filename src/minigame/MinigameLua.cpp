/*
 * Registers the minigame folder's classes with a Lua state in one fixed sequence, calling the
 * LuaBridge functions at their places between GameRoot, LoadController and MiniGameController.
 * Members are bound directly where their C++ form allows it, and through small lambdas where a Ref
 * must be unwrapped or a template pinned to one signature. StartLua alone works on the raw Lua
 * stack, since one of its arguments is a Lua thread.
 */
#include "minigame/MinigameRegistration.h"

#include "minigame/GameRoot.h"
#include "minigame/LoadController.h"
#include "minigame/LuaBridge.h"
#include "minigame/MiniGameController.h"
#include "net/NetSvc.h"
#include "platform/assets/Sprite.h"
#include "platform/lua/LuaClass.h"
#include "sdk/QVUserInfo.h"

namespace mg {

namespace {

// GameRoot:StartLua(lua, fileName): checks a Lua state (a thread, as coroutine.running() or
// coroutine.create give) and a file name, and does nothing else.
int GameRootStartLua(lua_State* L) {
  const char* fn = "GameRoot.StartLua";
  // The count includes self: a call with '.' and only the two named arguments arrives as 2 and is
  // refused here.
  if (lua_gettop(L) != 3) return luaL_error(L, "%s: expected 3 arguments (self, lua, fileName), got %d", fn, lua_gettop(L));
  GameRoot* self = nullptr;  // the argument check casts only a live object
  int status = LuaRefArg<GameRoot>::Check(L, 1, self);
  // The status is tested first, so the box is read only for an object known to be destroyed. The
  // type test then keeps this message for GameRoot and its subclasses; a destroyed object of
  // another class falls through to the general message below.
  if (status == lua_detail::kDestroyed && LuaDerives(*lua_detail::ToBox(L, 1), TypeOf<GameRoot>()))
    return luaL_error(L, "%s: self is a destroyed GameRoot", fn);
  if (status != lua_detail::kOk) return luaL_error(L, "%s: self must be a GameRoot, got %s (call it with ':')", fn, lua_detail::Describe(L, 1).c_str());
  if (lua_type(L, 2) != LUA_TTHREAD) return luaL_error(L, "%s: argument 1 (lua) must be a Lua state (thread), got %s", fn, lua_detail::Describe(L, 2).c_str());
  // The exact type is compared, so a number is refused although Lua could convert it to a string.
  if (lua_type(L, 3) != LUA_TSTRING) return luaL_error(L, "%s: argument 2 (fileName) must be a string, got %s", fn, lua_detail::Describe(L, 3).c_str());
  return 0;
}

}  // namespace

// The bridge classes (LuaBridge.cpp) sit among the folder's other classes in the fixed order.
void RegisterMinigameLua(LuaState& lua) {
  // Instance and netSvc are Refs in C++, so their getters hand Lua the plain pointer and their
  // setters store one back. UserInfo is given a getter only, while userToken and userHeadSprite
  // are bound to the static variables themselves.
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
  RegisterLuaTools(lua);
  // CallLuaFunction is a variadic template and has no single address to bind. The lambda fixes the
  // form without extra arguments, so Lua can pass the function name alone.
  LuaClass<LoadController>(lua, "LoadController")
      .Base<Component>()
      .Method("CallLuaFunction", [](LoadController& c, const std::string& name) { c.CallLuaFunction(name); }, {"functionName"})
      .Property<&LoadController::luaFileName>("luaFileName");
  RegisterDestroySelf(lua);
  RegisterTriggerCheck(lua);
  RegisterCollisionCheck(lua);
  // SetLevelStatistics can throw when no ads manager is loaded, after the reward window and the
  // listeners have already run.
  LuaClass<MiniGameController>(lua, "MiniGameController")
      .Base<Component>()
      .Method<&MiniGameController::PlayAudio>("PlayAudio", {"ClipName"})
      .Method<&MiniGameController::SetLevelStatistics>("SetLevelStatistics", {"level"})
      .Method("CallLuaFunction", [](MiniGameController& c, const std::string& name) { c.CallLuaFunction(name); }, {"functionName"})
      .StaticProperty(
          "Instance", [] { return MiniGameController::Instance.Get(); },
          [](MiniGameController* c) { MiniGameController::Instance = c; })
      .Property<&MiniGameController::luaFileName>("luaFileName");
}

}  // namespace mg
