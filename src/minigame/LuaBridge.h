#pragma once
// The Lua faces of the bridge classes: the static tool set and the three small components that
// report contacts to Lua or act on their own. The minigame folder registers them, in their fixed
// place among its other classes (RegisterMinigameLua). The game's Lua state, which they live
// in, comes with this header.
#include "minigame/GameLuaState.h"

namespace mg {

class LuaState;

void RegisterLuaTools(LuaState& lua);
void RegisterDestroySelf(LuaState& lua);
void RegisterTriggerCheck(LuaState& lua);
void RegisterCollisionCheck(LuaState& lua);

}  // namespace mg
