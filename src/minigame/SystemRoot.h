#pragma once
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace mg {

class NetSvc;
class TimerSvc;

// Base of the module's services: references to the network and timer services.
class SystemRoot : public Component {
 public:
  // Copies the services' instances into the references.
  virtual void InitSys();

 protected:
  Ref<NetSvc> netSvc;
  Ref<TimerSvc> timerSvc;
};

}  // namespace mg
