/*
 * Declares stateless entry points for starting ad networks and for registering and showing ads.
 * Callers use the outer client and helper structs, and the client structs pass start-up on to the
 * Android structs in the nested namespaces. A network is started first, then a placement is
 * registered with its source number, then an ad is shown.
 */
#pragma once
#include <memory>
#include <string>

namespace mg {
// A forward declaration is enough, since the type appears here only inside shared_ptr parameters.
class HostObject;
}

// Static wrappers over the host's ad SDK object, one call each.
namespace mg::QVAdHelper::Mediation::AdMob::Android {
struct QVAdMobAdsAndroidClient {
  static void StartAndroidAdMobAdService();
};
}  // namespace mg::QVAdHelper::Mediation::AdMob::Android
namespace mg::QVAdHelper::Mediation::FaceBook::Android {
struct QVFaceBookAdsAndroidClient {
  static void StartAndroidFaceBookAdService();
};
}  // namespace mg::QVAdHelper::Mediation::FaceBook::Android
namespace mg::QVAdHelper::Mediation::IronSource::Android {
struct QVIronSourceAdsAndroidClient {
  static void StartAndroidIronSourceAdServiceWith(const std::string& appKey);
};
}  // namespace mg::QVAdHelper::Mediation::IronSource::Android

namespace mg::QVAdHelper {
struct QVAdMobAdsClient {
  static void StartAdMobAdServiceWith();
  static void ConfigAdMobAdServiceWith(const std::string& appId);
};
struct QVFaceBookAdsClient {
  static void ConfigFaceBookAdServiceWith(const std::string& appId, const std::string& displayName);
};
struct QVIronSourceAdsClient {
  static void StartIronSourceAdServiceWith(const std::string& appKey, const std::string& units);
};
struct QVRewardAdHelper {
  // Gives true or throws; it does not return false. The unitId is accepted but not sent.
  static bool RegistRewardAdWith(int adFrom, const std::string& placementId, const std::string& unitId);
  static void ShowRewardAd(std::shared_ptr<HostObject> callback);
};
struct QVInterstitialAdHelper {
  static bool RegistInterstitialAdWith(int adFrom, const std::string& placementId, const std::string& unitId);
  static void ShowInterstitialAd(std::shared_ptr<HostObject> callback);
};
struct QVBannerAdHelper {
  // Neither unitId nor bannerSize affects the banner, as only the first two arguments are sent.
  static bool RegistBannerAdWith(int adFrom, const std::string& placementId, const std::string& unitId, int bannerSize);
  static bool ShowStandardBanner();
  static bool HideStandardBanner();
};
}  // namespace mg::QVAdHelper
