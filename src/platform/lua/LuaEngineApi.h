#pragma once

namespace mg {

class LuaState;

// The engine as Lua sees it (documented in docs/lua-api.md):
//   RegisterBindingTools  LuaLog and LuaProfiler, top-level names
//   RegisterEngineTypes   the `engine` namespace: entities, transforms, components, UI, audio,
//                         physics, input, time, random numbers, resources, settings, log
//   RegisterTweenApi      the `tween` namespace
// RegisterEngineApi runs all three. Module classes may be registered before or after; classes
// that name an engine base (Base<Component>()) find its members either way.
void RegisterBindingTools(LuaState& lua);
void RegisterEngineTypes(LuaState& lua);
void RegisterTweenApi(LuaState& lua);
void RegisterEngineApi(LuaState& lua);

}  // namespace mg
