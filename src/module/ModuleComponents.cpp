/*
 * Fills the engine's component registry by passing it through the feature folders' registration
 * functions one after another. A new component type belongs in its folder's function; only a new
 * folder needs another call here.
 */
#include "module/ModuleComponents.h"

#include "economy/EconomyRegistration.h"
#include "effects/EffectsRegistration.h"
#include "match/MatchRegistration.h"
#include "minigame/MinigameRegistration.h"
#include "net/NetRegistration.h"
#include "platform/core/Engine.h"
#include "sdk/SdkRegistration.h"
#include "timer/TimerRegistration.h"

namespace mg {

// Each folder registers its own component types, next to their classes.
void RegisterModuleComponents(Engine& engine) {
  ComponentRegistry& r = engine.registry();
  RegisterMinigameComponents(r);
  RegisterNetComponents(r);
  RegisterMatchComponents(r);
  RegisterEconomyComponents(r);
  RegisterSdkComponents(r);
  RegisterTimerComponents(r);
  RegisterEffectsComponents(r);
}

}  // namespace mg
