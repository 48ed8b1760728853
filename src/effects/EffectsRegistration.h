#pragma once

namespace mg {

class ComponentRegistry;
class LuaState;

// The scene-file component types of effects/, with the fields and operations scenes set.
void RegisterEffectsComponents(ComponentRegistry& r);

// The Lua faces of effects/ as top-level names, in their fixed order.
void RegisterEffectsLua(LuaState& lua);

}  // namespace mg
