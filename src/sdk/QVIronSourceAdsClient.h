#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVIronSourceAdsClient {
  static void StartIronSourceAdServiceWith(const std::string& appKey, const std::string& units);
};

}  // namespace mg::QVAdHelper
