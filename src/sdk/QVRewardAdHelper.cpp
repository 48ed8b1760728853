/*
 * Forwards ad registration and display to the host by method name through AndroidHelper::CallSdk;
 * registration's true means only that the call returned.
 */
#include "sdk/QVRewardAdHelper.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

bool QVRewardAdHelper::RegistRewardAdWith(int adFrom, const std::string& placementId, const std::string&) {
  AndroidHelper::CallSdk("initRewardAd", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
void QVRewardAdHelper::ShowRewardAd(std::shared_ptr<HostObject> callback) { AndroidHelper::CallSdk("startRewardAd", {HostValue(std::move(callback))}); }

}  // namespace mg::QVAdHelper
