/*
 * Builds a Lua state ready for game scripts: search paths, optional tracing, a loop component on
 * the owner and the bridge classes. The caller owns the returned state, while the loop belongs to
 * the owner entity and is bound to that state.
 */
#include "minigame/GameLuaState.h"

#include "module/ModuleLua.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaLoop.h"
#include "platform/lua/LuaState.h"

namespace mg {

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
    // The hook keeps a plain pointer, so the engine must outlive this state's calls.
    lua->SetCallHook([e](const std::string& line) { e->Trace("lua> " + line); });
  }
  loop = BindLuaLoop(owner, *lua);
  // Entries already in the caller's list are added too, ahead of the three appended above.
  for (auto& p : searchPaths) lua->AddSearchPath(p);
  RegisterLuaBridge(*lua);
  return lua;
}

}  // namespace mg
