/*
 * Starts the Facebook SDK by method name; a HostError from the gateway passes to the caller.
 */
#include "sdk/QVFaceBookAdsAndroidClient.h"

#include "sdk/AndroidHelper.h"

namespace mg::QVAdHelper::Mediation::FaceBook::Android {

void QVFaceBookAdsAndroidClient::StartAndroidFaceBookAdService() { AndroidHelper::CallSdk("initFaceBookSdk"); }

}  // namespace mg::QVAdHelper::Mediation::FaceBook::Android
