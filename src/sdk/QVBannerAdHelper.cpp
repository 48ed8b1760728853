/*
 * Registers, shows and hides the banner through AndroidHelper::CallSdk, keeping no record of
 * whether it is visible. Each method returns true unless the host call throws.
 */
#include "sdk/QVBannerAdHelper.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

bool QVBannerAdHelper::RegistBannerAdWith(int adFrom, const std::string& placementId, const std::string&, int) {
  AndroidHelper::CallSdk("initBanner", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
bool QVBannerAdHelper::ShowStandardBanner() {
  AndroidHelper::CallSdk("showBanner");
  return true;
}
bool QVBannerAdHelper::HideStandardBanner() {
  AndroidHelper::CallSdk("hiddenBanner");
  return true;
}

}  // namespace mg::QVAdHelper
