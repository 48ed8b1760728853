/*
 * Tells the component registry which minigame classes exist, under which names, and which of their
 * fields and methods can be reached by name. The strings are lookup keys separate from the C++
 * identifiers, so renaming a member leaves its key unchanged, while changing a key affects
 * whatever refers to it.
 */
#include "minigame/MinigameRegistration.h"

#include "minigame/CollisionCheck.h"
#include "minigame/DestroySelf.h"
#include "minigame/GameRoot.h"
#include "minigame/LoadController.h"
#include "minigame/LuaTools.h"
#include "minigame/MiniGameController.h"
#include "minigame/PlayUpdate.h"
#include "minigame/TriggerCheck.h"
#include "platform/core/ComponentRegistry.h"

namespace mg {

void RegisterMinigameComponents(ComponentRegistry& r) {
  r.Register<MiniGameController>("MiniGameController").Field("luaFileName", &MiniGameController::luaFileName);
  r.Register<PlayUpdate>("PlayUpdate");
  // LoadConfigInfo is registered as a method so that it can be invoked by its name with the folder
  // path.
  r.Register<LoadController>("LoadController")
      .Field("loadingObj", &LoadController::loadingObj)
      .Field("oldCamera", &LoadController::oldCamera)
      .Field("luaFileName", &LoadController::luaFileName)
      .Method("LoadConfigInfo", &LoadController::LoadConfigInfo);
  r.Register<NotUnload>("NotUnload");
  r.Register<LuaTools>("LuaTools");
  r.Register<CollisionCheck>("CollisionCheck").Field("targetTag", &CollisionCheck::targetTag);
  r.Register<TriggerCheck>("TriggerCheck").Field("targetTag", &TriggerCheck::targetTag);
  r.Register<DestroySelf>("DestroySelf").Field("destroyTime", &DestroySelf::destroyTime);
  r.Register<GameRoot>("GameRoot");
}

}  // namespace mg
