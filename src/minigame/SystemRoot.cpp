/*
 * Points the two protected references at the services' current instances.
 */
#include "minigame/SystemRoot.h"

#include "net/NetSvc.h"
#include "timer/TimerSvc.h"

namespace mg {

void SystemRoot::InitSys() {
  netSvc = NetSvc::Instance;
  timerSvc = TimerSvc::Instance;
}

}  // namespace mg
