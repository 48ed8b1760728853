#pragma once
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/host/HostBridge.h"

namespace mg {

// Creates the host's ad SDK object, waits for the running Activity, hands it over and starts
// the ads manager's ad start-up.
class AndroidHelper : public Component {
 public:
  static Ref<AndroidHelper> Ins;
  std::shared_ptr<HostObject> sDKJavaObject;
  HostValue Context;
  bool InitFinished = false;

  std::shared_ptr<HostObject> GetSDKJavaObject();
  void Init();
  // Calls a method of the ad SDK object; throws HostError without an instance or SDK object.
  static HostValue CallSdk(const std::string& method, const std::vector<HostValue>& args = {});

 protected:
  void OnCreate() override { Ins = this; }
  void OnStart() override;

 private:
  Routine WaitForInitFinished();
};

}  // namespace mg
