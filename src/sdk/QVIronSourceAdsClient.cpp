/*
 * Hands the app key to the Android client and drops the second argument, so changing that list has
 * no effect.
 */
#include "sdk/QVIronSourceAdsClient.h"

#include "sdk/QVIronSourceAdsAndroidClient.h"
#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

void QVIronSourceAdsClient::StartIronSourceAdServiceWith(const std::string& appKey, const std::string&) {
  Mediation::IronSource::Android::QVIronSourceAdsAndroidClient::StartAndroidIronSourceAdServiceWith(appKey);
}

}  // namespace mg::QVAdHelper
