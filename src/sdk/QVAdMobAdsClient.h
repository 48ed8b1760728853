#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVAdMobAdsClient {
  static void StartAdMobAdServiceWith();
  // AdMob starts without an id: nothing to configure.
  static void ConfigAdMobAdServiceWith(const std::string& appId);
};

}  // namespace mg::QVAdHelper
