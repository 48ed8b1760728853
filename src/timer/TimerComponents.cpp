/*
 * Registers TimerSvc under its scene-file name, without fields or methods.
 */
#include "timer/TimerRegistration.h"

#include "platform/core/ComponentRegistry.h"
#include "timer/TimerSvc.h"

namespace mg {

void RegisterTimerComponents(ComponentRegistry& r) {
  r.Register<TimerSvc>("TimerSvc");
}

}  // namespace mg
