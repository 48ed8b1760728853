/*
 * Gives Lua the tuning fields of DOShake and its KillShake method, but not the tween handles.
 * Since the fields are read on enable, a script's change leaves a running shake as it is.
 */
#include "effects/EffectsRegistration.h"

#include "effects/DOShake.h"
#include "platform/lua/LuaClass.h"

namespace mg {

void RegisterEffectsLua(LuaState& lua) {
  LuaClass<DOShake>(lua, "DOShake")
      .Base<Component>()
      .Method<&DOShake::KillShake>("KillShake")
      .Property<&DOShake::shakeValue>("shakeValue")
      .Property<&DOShake::duration>("duration")
      .Property<&DOShake::vibrato>("vibrato")
      .Property<&DOShake::randomness>("randomness")
      .Property<&DOShake::snapping>("snapping")
      .Property<&DOShake::fadeOut>("fadeOut")
      .Property<&DOShake::rotateValue>("rotateValue");
}

}  // namespace mg
