#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVFaceBookAdsClient {
  // The host SDK takes neither argument.
  static void ConfigFaceBookAdServiceWith(const std::string& appId, const std::string& displayName);
};

}  // namespace mg::QVAdHelper
