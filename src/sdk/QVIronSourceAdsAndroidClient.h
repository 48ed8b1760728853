#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper::Mediation::IronSource::Android {

struct QVIronSourceAdsAndroidClient {
  static void StartAndroidIronSourceAdServiceWith(const std::string& appKey);
};

}  // namespace mg::QVAdHelper::Mediation::IronSource::Android
