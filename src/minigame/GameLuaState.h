#pragma once
#include <memory>
#include <string>
#include <vector>

namespace mg {

class Entity;
class LuaState;
class LuaLoop;

// Adds the per-frame Lua loop to `owner` and binds it to `lua`.
LuaLoop* BindLuaLoop(Entity& owner, LuaState& lua);

// A game's Lua state, the same for the controller and the loader: the game's search paths
// (appended to `searchPaths`, where the component shows them), the "lua> " trace when the
// engine traces, the per-frame loop on `owner` (returned in `loop`), and every class the module
// offers (RegisterLuaBridge).
std::unique_ptr<LuaState> NewGameLuaState(Entity& owner, std::vector<std::string>& searchPaths, LuaLoop*& loop);

}  // namespace mg
