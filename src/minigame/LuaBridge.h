#pragma once
#include <memory>
#include <string>
#include <vector>

namespace mg {

class Entity;
class LuaState;
class LuaLoop;

// Registers every class the module offers its Lua games, in the fixed order: the binding's
// tools, the module's classes (top-level names), then the engine and tween namespaces.
void RegisterLuaBridge(LuaState& lua);

// Adds the per-frame Lua loop to `owner` and binds it to `lua`.
LuaLoop* BindLuaLoop(Entity& owner, LuaState& lua);

// A game's Lua state, the same for the controller and the loader: the game's search paths
// (appended to `searchPaths`, where the component shows them), the "lua> " trace when the
// engine traces, the per-frame loop on `owner` (returned in `loop`), and the bridge.
std::unique_ptr<LuaState> NewGameLuaState(Entity& owner, std::vector<std::string>& searchPaths, LuaLoop*& loop);

}  // namespace mg
