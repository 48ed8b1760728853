/*
 * Passes AdMob start-up to the Android client; the configuration call is empty, so start-up does
 * not depend on it.
 */
#include "sdk/QVAdMobAdsClient.h"

#include "sdk/QVAdMobAdsAndroidClient.h"
#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

void QVAdMobAdsClient::StartAdMobAdServiceWith() { Mediation::AdMob::Android::QVAdMobAdsAndroidClient::StartAndroidAdMobAdService(); }
void QVAdMobAdsClient::ConfigAdMobAdServiceWith(const std::string&) {}

}  // namespace mg::QVAdHelper
