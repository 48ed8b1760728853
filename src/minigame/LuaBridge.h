#pragma once
// The Lua faces of the bridge classes: the static tool set and the three small components that
// report contacts to Lua or act on their own. The minigame folder registers them, in their fixed
// place among its other classes (RegisterMinigameLua). The game state and the whole
// registration come with this header for the code that builds or registers a state.
#include "minigame/GameLuaState.h"
#include "module/ModuleLua.h"

namespace mg {

class LuaState;

void RegisterLuaTools(LuaState& lua);
void RegisterDestroySelf(LuaState& lua);
void RegisterTriggerCheck(LuaState& lua);
void RegisterCollisionCheck(LuaState& lua);

}  // namespace mg
