#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper::Mediation::FaceBook::Android {

struct QVFaceBookAdsAndroidClient {
  static void StartAndroidFaceBookAdService();
};

}  // namespace mg::QVAdHelper::Mediation::FaceBook::Android
