/*
 * Starts ironSource with the given key, wrapped as a HostValue because CallSdk takes its arguments
 * in that form.
 */
#include "sdk/QVIronSourceAdsAndroidClient.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper::Mediation::IronSource::Android {

void QVIronSourceAdsAndroidClient::StartAndroidIronSourceAdServiceWith(const std::string& appKey) {
  AndroidHelper::CallSdk("initIronSourceSdk", {HostValue(appKey)});
}

}  // namespace mg::QVAdHelper::Mediation::IronSource::Android
