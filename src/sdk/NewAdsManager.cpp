/*
 * Runs the ad start-up and answers requests to show ads. AndroidHelper calls InitAds once the SDK
 * has its Activity; that starts the three networks and then a routine that registers banner,
 * rewarded and interstitial placements in turn. Registration sets the Loaded flags, which the show
 * methods test before they call the SDK. Analytics start separately in OnStart, and the statistics
 * object is created on first request.
 */
#include "sdk/NewAdsManager.h"

#include "economy/TipsManager.h"
#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"
#include "sdk/QVAdMobAdsClient.h"
#include "sdk/QVBannerAdHelper.h"
#include "sdk/QVFaceBookAdsClient.h"
#include "sdk/QVInterstitialAdHelper.h"
#include "sdk/QVIronSourceAdsClient.h"
#include "sdk/QVRewardAdHelper.h"
#include "sdk/RewardCallBack.h"

namespace mg {

using namespace QVAdHelper;

Ref<NewAdsManager> NewAdsManager::Instance;
const std::string NewAdsManager::updateLevel = "updateLevel";
const std::string NewAdsManager::updateLuckWheel = "updateLuckWheel";

void NewAdsManager::OnCreate() {
  // The first instance keeps the slot; a later one does not replace it while it is set.
  if (!Instance) Instance = this;
}

void NewAdsManager::OnStart() {
  engine().DontDestroyOnLoad(&entity());
  AnalyticsClient& analytics = engine().host().analytics();
  analytics.Start(uMengId, "Google Play");
  engine().log().Error("Umeng Start*****uMengId:" + uMengId + "*****");
  analytics.SetLogEnabled(true);
}

std::shared_ptr<HostObject> NewAdsManager::QuorvaneSdk() {
  // Created and initialised on the first call; later calls return the same object without another
  // init.
  if (!quorvaneSdk) {
    const char* cls = "com.quorvane.qvstatisticslib.LaunchActivity";
    quorvaneSdk = engine().host().New(cls);
    engine().log().Info(std::string("QuorvaneSdk created: ") + cls);
    engine().host().Call(*quorvaneSdk, "init", {HostValue(quorvaneApiKey), HostValue(false)});
  }
  return quorvaneSdk;
}

// Each start call can throw, and then the networks after it are not started and InitLoad is never
// scheduled.
void NewAdsManager::InitAds() {
  engine().log().Error("初始化广告");
  QVAdMobAdsClient::StartAdMobAdServiceWith();
  QVFaceBookAdsClient::ConfigFaceBookAdServiceWith(facebookAppid, "com.qv.Ads_sdk");
  QVIronSourceAdsClient::StartIronSourceAdServiceWith(ironsrcAppkey, "rewardedvideo,interstitial");
  StartRoutine(InitLoad());
}

Routine NewAdsManager::InitLoad() {
  // Leaves a second between starting the networks and registering placements.
  co_await WaitSeconds(1);
  // A failing step ends the start-up here; the routine's error is logged by the engine.
  initBanner();
  InitRewardAd();
  InitInterPageAd();
}

void NewAdsManager::initBanner() {
  try {
    QVBannerAdHelper::RegistBannerAdWith(0, admobBanner, "", 0);
    QVBannerAdHelper::RegistBannerAdWith(1, facebookBanner, "", 0);
    // Counted from here, after InitLoad's own second, so the banner is requested about two seconds
    // after InitAds.
    StartRoutine(DelayShowBanner(1));
  } catch (const std::exception& e) {
    engine().log().Error(std::string("InitBanner Error 初始化横幅广告出错:") + e.what());
    // Rethrown so that InitLoad stops: a banner failure also leaves rewarded and interstitial ads
    // unregistered.
    throw;
  }
}

void NewAdsManager::InitRewardAd() {
  try {
    // The flags are set one by one. If source 0 succeeds and source 1 throws, AdmobVideoLoaded is
    // true, the other two keep their earlier value, and interstitials are not registered.
    AdmobVideoLoaded = QVRewardAdHelper::RegistRewardAdWith(0, admobReward, "");
    FaceBookVideoLoaded = QVRewardAdHelper::RegistRewardAdWith(1, facebookReward, "");
    IronVideoLoaded = QVRewardAdHelper::RegistRewardAdWith(6, ironsrcAppkey, "");
  } catch (const std::exception& e) {
    engine().log().Error(std::string("InitRewardAd Error 初始化视频广告出错:") + e.what());
    throw;
  }
}

void NewAdsManager::InitInterPageAd() {
  try {
    // The first argument selects the ad source, using the same numbers 0, 1 and 6 as the rewarded
    // ads.
    AdmobInterstitialLoaded = QVInterstitialAdHelper::RegistInterstitialAdWith(0, admobInSert, "");
    FacebookInterstitialLoaded = QVInterstitialAdHelper::RegistInterstitialAdWith(1, facebookInsert, "");
    IronInterstitialLoaded = QVInterstitialAdHelper::RegistInterstitialAdWith(6, ironsrcAppkey, "");
  } catch (const std::exception& e) {
    engine().log().Error(std::string("InitInsert Error 初始化插页广告出错:") + e.what());
    throw;
  }
}

Routine NewAdsManager::DelayShowBanner(float delayTime) {
  co_await WaitSeconds(delayTime);
  QVBannerAdHelper::ShowStandardBanner();
}

void NewAdsManager::ShowBanner(float delayTime) { StartRoutine(DelayShowBanner(delayTime)); }
void NewAdsManager::hideBanner() { QVBannerAdHelper::HideStandardBanner(); }

void NewAdsManager::ShowRewardAd(std::function<void()> actionCallback) {
  // One registered source is enough to go on. With none, the player sees a hint and actionCallback
  // is dropped without being called.
  if (!IronVideoLoaded && !AdmobVideoLoaded && !FaceBookVideoLoaded) {
    if (TipsManager* t = TipsManager::Instance.Get()) t->ShowHint("NO ADS", 1);
    engine().log().Info("广告初始化失败******暂无广告");
    return;
  }
  // The callback object takes over the player's action and goes to the host with the request.
  QVRewardAdHelper::ShowRewardAd(std::make_shared<RewardCallBack>(engine(), std::move(actionCallback)));
}

void NewAdsManager::ShowInterPageAd() {
  // Unlike the rewarded case, a missing ad is only logged and the player is shown nothing.
  if (!AdmobInterstitialLoaded && !IronInterstitialLoaded && !FacebookInterstitialLoaded) {
    engine().log().Error("广告初始化失败******暂无广告");
    return;
  }
  QVInterstitialAdHelper::ShowInterstitialAd(std::make_shared<InterPageCallBack>(engine()));
}

}  // namespace mg
