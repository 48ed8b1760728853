#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace mg {

class HostObject;

// Starts analytics and ads, offers rewarded videos, interstitials and the banner, and holds the
// host statistics object. Ids and keys come from the scene.
class NewAdsManager : public Component {
 public:
  std::string admobInSert, admobBanner, admobReward;
  std::string facebookAppid, facebookInsert, facebookBanner, facebookReward;
  std::string ironsrcAppkey;
  std::string uMengId;
  std::string quorvaneApiKey;

  static Ref<NewAdsManager> Instance;
  static const std::string updateLevel;
  static const std::string updateLuckWheel;

  bool AdmobVideoLoaded = false, IronVideoLoaded = false, FaceBookVideoLoaded = false;
  bool AdmobInterstitialLoaded = false, IronInterstitialLoaded = false, FacebookInterstitialLoaded = false;

  void ShowRewardAd(std::function<void()> actionCallback);
  void ShowInterPageAd();
  void ShowBanner(float delayTime);
  void hideBanner();
  std::shared_ptr<HostObject> QuorvaneSdk();
  void InitAds();

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  Routine InitLoad();
  Routine DelayShowBanner(float delayTime);
  void initBanner();
  void InitRewardAd();
  void InitInterPageAd();
  std::shared_ptr<HostObject> quorvaneSdk;
};

}  // namespace mg
