/*
 * Registers interstitial placements and shows one through AndroidHelper::CallSdk. Showing names no
 * source or placement, so that choice is left to the host.
 */
#include "sdk/QVInterstitialAdHelper.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

bool QVInterstitialAdHelper::RegistInterstitialAdWith(int adFrom, const std::string& placementId, const std::string&) {
  AndroidHelper::CallSdk("initInterPage", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
void QVInterstitialAdHelper::ShowInterstitialAd(std::shared_ptr<HostObject> callback) {
  AndroidHelper::CallSdk("showInterPage", {HostValue(std::move(callback))});
}

}  // namespace mg::QVAdHelper
