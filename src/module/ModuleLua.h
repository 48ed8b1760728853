#pragma once

namespace mg {

class LuaState;

// Registers every class the module offers its Lua games, in the fixed order: the binding's
// tools, each feature folder's classes (top-level names), then the engine and tween namespaces.
void RegisterLuaBridge(LuaState& lua);

}  // namespace mg
