/*
 * Makes the sdk components known to the registry under their scene-file names. NewAdsManager also
 * exposes fields and its banner operations; the other two are registered by name alone.
 */
#include "sdk/SdkRegistration.h"

#include "platform/core/ComponentRegistry.h"
#include "sdk/AndroidHelper.h"
#include "sdk/NewAdsManager.h"
#include "sdk/StatisticsIcon.h"

namespace mg {

void RegisterSdkComponents(ComponentRegistry& r) {
  // Scenes refer to these members by the strings, so a C++ member can be renamed but its string
  // must stay as the scene files have it.
  r.Register<NewAdsManager>("NewAdsManager")
      .Field("admobInSert", &NewAdsManager::admobInSert)
      .Field("admobBanner", &NewAdsManager::admobBanner)
      .Field("admobReward", &NewAdsManager::admobReward)
      .Field("facebookAppid", &NewAdsManager::facebookAppid)
      .Field("facebookInsert", &NewAdsManager::facebookInsert)
      .Field("facebookBanner", &NewAdsManager::facebookBanner)
      .Field("facebookReward", &NewAdsManager::facebookReward)
      .Field("ironsrcAppkey", &NewAdsManager::ironsrcAppkey)
      .Field("uMengId", &NewAdsManager::uMengId)
      .Field("quorvaneApiKey", &NewAdsManager::quorvaneApiKey)
      .Method("ShowBanner", &NewAdsManager::ShowBanner)
      .Method("hideBanner", &NewAdsManager::hideBanner);
  r.Register<AndroidHelper>("AndroidHelper");
  r.Register<StatisticsIcon>("StatisticsIcon");
}

}  // namespace mg
