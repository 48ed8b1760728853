#pragma once

namespace mg {

class LuaState;

// Replaces math.random and math.randomseed with functions over the engine's random source, so
// a seeded run repeats the script's draws too. Same arguments and errors as Lua's own.
void InstallLuaRandom(LuaState& lua);

}  // namespace mg
