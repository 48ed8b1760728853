#pragma once
#include <lua.hpp>

namespace mg {

class LuaState;

// The engine as Lua sees it (documented in docs/lua-api.md):
//   RegisterBindingTools  LuaLog and LuaProfiler, top-level names
//   RegisterEngineTypes   the `engine` namespace, one Lua face per engine module:
//     RegisterCoreApi     entities, components, transforms, input, time, random numbers, the
//                         screen, the application, settings, the log, the animator (LuaCoreApi.cpp)
//     RegisterAssetsApi   sprites, prefabs, resources (LuaAssetsApi.cpp)
//     RegisterUiApi       graphics, images, text labels, buttons (LuaUiApi.cpp)
//     RegisterAudioApi    audio clips and sources (LuaAudioApi.cpp)
//     RegisterPhysicsApi  colliders, rigid bodies, overlap queries (LuaPhysicsApi.cpp)
//   RegisterTweenApi      the `tween` namespace (LuaTweenApi.cpp)
// RegisterEngineApi runs all of them. Module classes may be registered before or after; classes
// that name an engine base (Base<Component>()) find its members either way.
void RegisterBindingTools(LuaState& lua);
void RegisterEngineTypes(LuaState& lua);
void RegisterCoreApi(LuaState& lua);
void RegisterAssetsApi(LuaState& lua);
void RegisterUiApi(LuaState& lua);
void RegisterAudioApi(LuaState& lua);
void RegisterPhysicsApi(LuaState& lua);
void RegisterTweenApi(LuaState& lua);
void RegisterEngineApi(LuaState& lua);

namespace lua_detail {
// Log.Info, Log.Warning, Log.Error: the arguments joined with tostring and a space.
int LogInfo(lua_State* L);
int LogWarning(lua_State* L);
int LogError(lua_State* L);
}  // namespace lua_detail

}  // namespace mg
