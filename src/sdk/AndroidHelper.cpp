/*
 * Brings up the ad SDK in a fixed order: create its object, poll once a frame for the current
 * Activity, pass that to the SDK, then let NewAdsManager start the ads. CallSdk is the static
 * gateway the ad wrappers use, and it reaches the object through Ins.
 */
#include "sdk/AndroidHelper.h"

#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"
#include "sdk/NewAdsManager.h"

namespace mg {

Ref<AndroidHelper> AndroidHelper::Ins;

void AndroidHelper::OnStart() {
  engine().DontDestroyOnLoad(&entity());
  Init();
}

std::shared_ptr<HostObject> AndroidHelper::GetSDKJavaObject() {
  // Created on first use and then reused, so later calls share one SDK object.
  if (!sDKJavaObject) sDKJavaObject = engine().host().New("com.qv.veltadsdk.MainActivity");
  return sDKJavaObject;
}

void AndroidHelper::Init() {
  // Must come before the routine, which dereferences sDKJavaObject without checking it.
  GetSDKJavaObject();
  StartRoutine(WaitForInitFinished());
}

Routine AndroidHelper::WaitForInitFinished() {
  InitFinished = false;
  for (;;) {
    Context = engine().host().GetStatic(kPlayerClass, "currentActivity");
    if (!Context.IsNull()) {
      engine().log().Error("Context != null=================" + Context.Text());
      break;
    }
    engine().log().Info("Context = null");
    // Yields so that the game keeps running; there is no limit on the number of frames waited.
    co_await NextFrame();
  }
  engine().log().Error("Context != null=================" + Context.Text());
  engine().host().Call(*sDKJavaObject, "setContext", {Context, HostValue(false)});
  InitFinished = true;
  // Ads start only after setContext has returned; without a manager instance the step is skipped.
  if (NewAdsManager* ads = NewAdsManager::Instance.Get()) ads->InitAds();
}

HostValue AndroidHelper::CallSdk(const std::string& method, const std::vector<HostValue>& args) {
  AndroidHelper* h = Ins.Get();
  if (!h || !h->sDKJavaObject) throw HostError("java.lang.NullPointerException: the ad SDK object is not created");
  return h->engine().host().Call(*h->sDKJavaObject, method, args);
}

}  // namespace mg
