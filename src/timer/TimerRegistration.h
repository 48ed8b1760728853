#pragma once

namespace mg {

class ComponentRegistry;
class LuaState;

// The scene-file component types of timer/, with the fields and operations scenes set.
void RegisterTimerComponents(ComponentRegistry& r);

// The Lua faces of timer/ as top-level names, in their fixed order.
void RegisterTimerLua(LuaState& lua);

}  // namespace mg
