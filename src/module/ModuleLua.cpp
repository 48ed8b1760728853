#include "module/ModuleLua.h"

#include "effects/EffectsRegistration.h"
#include "minigame/MinigameRegistration.h"
#include "platform/lua/LuaEngineApi.h"
#include "timer/TimerRegistration.h"

namespace mg {

// The order is what scripts and the editor definitions see; a folder's classes go in its own
// RegisterXLua.
void RegisterLuaBridge(LuaState& lua) {
  RegisterBindingTools(lua);
  RegisterMinigameLua(lua);
  RegisterEffectsLua(lua);
  RegisterTimerLua(lua);
  RegisterEngineTypes(lua);
  RegisterTweenApi(lua);
}

}  // namespace mg
