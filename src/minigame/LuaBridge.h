#pragma once

namespace mg {

class Entity;
class LuaState;
class LuaLoop;

// Registers every class the module offers its Lua games, in the fixed order: the binding's
// tools, the module's classes (top-level names), then the engine and tween namespaces.
void RegisterLuaBridge(LuaState& lua);

// Adds the per-frame Lua loop to `owner` and binds it to `lua`.
LuaLoop* BindLuaLoop(Entity& owner, LuaState& lua);

}  // namespace mg
