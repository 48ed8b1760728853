#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper::Mediation::AdMob::Android {

struct QVAdMobAdsAndroidClient {
  static void StartAndroidAdMobAdService();
};

}  // namespace mg::QVAdHelper::Mediation::AdMob::Android
