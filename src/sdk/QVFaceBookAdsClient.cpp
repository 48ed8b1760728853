/*
 * Forwards to the Android client, which starts the service; neither argument influences the call.
 */
#include "sdk/QVFaceBookAdsClient.h"

#include "sdk/QVFaceBookAdsAndroidClient.h"
#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper {

void QVFaceBookAdsClient::ConfigFaceBookAdServiceWith(const std::string&, const std::string&) {
  Mediation::FaceBook::Android::QVFaceBookAdsAndroidClient::StartAndroidFaceBookAdService();
}

}  // namespace mg::QVAdHelper
