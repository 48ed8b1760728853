/*
 * Hides the icon at start, waits two seconds, then asks the host SDK once whether it has a token.
 * A missing ads manager or a failing host call leaves the icon hidden.
 */
#include "sdk/StatisticsIcon.h"

#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"
#include "sdk/NewAdsManager.h"

namespace mg {

void StatisticsIcon::OnStart() {
  Icon = entity().GetComponent<Image>();
  if (Image* i = Icon.Get()) {
    i->raycastTarget = false;
    i->SetEnabled(false);
  }
  StartRoutine(Check());
}

Routine StatisticsIcon::Check() {
  co_await WaitSeconds(2);
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  if (!ads) co_return;
  bool has = false;
  try {
    auto sdk = ads->QuorvaneSdk();
    has = engine().host().Call(*sdk, "getHasToken").AsBool();
  } catch (const std::exception& e) {
    engine().log().Warning(std::string("StatisticsIcon: ") + e.what());
    co_return;
  }
  // Icon is read again because the image may have gone during the wait.
  if (Image* i = Icon.Get(); i && has) i->SetEnabled(true);
}

}  // namespace mg
