#pragma once

namespace mg {

class ComponentRegistry;
class LuaState;

// The scene-file component types of minigame/, with the fields and operations scenes set.
void RegisterMinigameComponents(ComponentRegistry& r);

// The Lua faces of minigame/ as top-level names, in their fixed order.
void RegisterMinigameLua(LuaState& lua);

}  // namespace mg
