#pragma once
#include <string>

namespace mg {

class LuaState;

// Type definitions of everything registered into `lua`, in the annotation format of the common
// Lua language server (---@class, ---@field, ---@param): the classes with their bases,
// properties, methods and statics, the engine's namespace tables and their functions, and the
// binding's own globals. Deterministic: the same registration gives the same text.
std::string LuaDefinitions(LuaState& lua);

}  // namespace mg
