#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVInterstitialAdHelper {
  static bool RegistInterstitialAdWith(int adFrom, const std::string& placementId, const std::string& unitId);
  static void ShowInterstitialAd(std::shared_ptr<HostObject> callback);
};

}  // namespace mg::QVAdHelper
