#include "minigame/SystemRoot.h"

#include "timer/TimerSvc.h"

namespace mg {

// The network service joins here once it exists in the module.
void SystemRoot::InitSys() { timerSvc = TimerSvc::Instance; }

}  // namespace mg
