/*
 * Asks the engine, when the component starts, to destroy its entity after the configured delay.
 */
#include "minigame/DestroySelf.h"

#include "platform/core/Engine.h"

namespace mg {

void DestroySelf::OnStart() { engine().Destroy(&entity(), destroyTime); }

}  // namespace mg
