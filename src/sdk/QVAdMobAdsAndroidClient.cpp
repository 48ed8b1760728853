/*
 * Starts AdMob through the shared SDK gateway, which throws HostError if the SDK object does not
 * exist.
 */
#include "sdk/QVAdMobAdsAndroidClient.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper::Mediation::AdMob::Android {

void QVAdMobAdsAndroidClient::StartAndroidAdMobAdService() { AndroidHelper::CallSdk("initAdMobSdk"); }

}  // namespace mg::QVAdHelper::Mediation::AdMob::Android
