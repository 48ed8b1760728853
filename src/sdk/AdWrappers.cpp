/*
 * Turns ad operations into named method calls on the host's SDK object, all going through
 * AndroidHelper::CallSdk. Starting a network passes through a client struct and then its Android
 * counterpart, while the reward, interstitial and banner helpers call the SDK directly. Nothing is
 * stored here. AndroidHelper must have created the SDK object first, because CallSdk throws
 * HostError without it and these wrappers let that reach the caller.
 */
#include "sdk/AdWrappers.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper::Mediation::AdMob::Android {
void QVAdMobAdsAndroidClient::StartAndroidAdMobAdService() { AndroidHelper::CallSdk("initAdMobSdk"); }
}  // namespace mg::QVAdHelper::Mediation::AdMob::Android
namespace mg::QVAdHelper::Mediation::FaceBook::Android {
void QVFaceBookAdsAndroidClient::StartAndroidFaceBookAdService() { AndroidHelper::CallSdk("initFaceBookSdk"); }
}  // namespace mg::QVAdHelper::Mediation::FaceBook::Android
namespace mg::QVAdHelper::Mediation::IronSource::Android {
void QVIronSourceAdsAndroidClient::StartAndroidIronSourceAdServiceWith(const std::string& appKey) {
  AndroidHelper::CallSdk("initIronSourceSdk", {HostValue(appKey)});
}
}  // namespace mg::QVAdHelper::Mediation::IronSource::Android

namespace mg::QVAdHelper {

void QVAdMobAdsClient::StartAdMobAdServiceWith() { Mediation::AdMob::Android::QVAdMobAdsAndroidClient::StartAndroidAdMobAdService(); }
// Makes no SDK call, so it has no effect on whether AdMob is started.
void QVAdMobAdsClient::ConfigAdMobAdServiceWith(const std::string&) {}
// Starts the service at once; both strings are dropped on the way.
void QVFaceBookAdsClient::ConfigFaceBookAdServiceWith(const std::string&, const std::string&) {
  Mediation::FaceBook::Android::QVFaceBookAdsAndroidClient::StartAndroidFaceBookAdService();
}
// Only appKey travels on; the second string never reaches the host.
void QVIronSourceAdsClient::StartIronSourceAdServiceWith(const std::string& appKey, const std::string&) {
  Mediation::IronSource::Android::QVIronSourceAdsAndroidClient::StartAndroidIronSourceAdServiceWith(appKey);
}
// True means only that the host call did not throw. Its return value is discarded, so true does
// not show that an ad has loaded.
bool QVRewardAdHelper::RegistRewardAdWith(int adFrom, const std::string& placementId, const std::string&) {
  AndroidHelper::CallSdk("initRewardAd", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
void QVRewardAdHelper::ShowRewardAd(std::shared_ptr<HostObject> callback) { AndroidHelper::CallSdk("startRewardAd", {HostValue(std::move(callback))}); }
bool QVInterstitialAdHelper::RegistInterstitialAdWith(int adFrom, const std::string& placementId, const std::string&) {
  AndroidHelper::CallSdk("initInterPage", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
void QVInterstitialAdHelper::ShowInterstitialAd(std::shared_ptr<HostObject> callback) {
  AndroidHelper::CallSdk("showInterPage", {HostValue(std::move(callback))});
}
// The last two arguments are not forwarded: (1, id, "", 0) reaches the host as initBanner with 1
// and id.
bool QVBannerAdHelper::RegistBannerAdWith(int adFrom, const std::string& placementId, const std::string&, int) {
  AndroidHelper::CallSdk("initBanner", {HostValue(adFrom), HostValue(placementId)});
  return true;
}
bool QVBannerAdHelper::ShowStandardBanner() {
  AndroidHelper::CallSdk("showBanner");
  return true;
}
bool QVBannerAdHelper::HideStandardBanner() {
  // Host methods are found by string, so the compiler cannot catch a name that differs from the
  // host's spelling.
  AndroidHelper::CallSdk("hiddenBanner");
  return true;
}

}  // namespace mg::QVAdHelper
