#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVRewardAdHelper {
  static bool RegistRewardAdWith(int adFrom, const std::string& placementId, const std::string& unitId);
  static void ShowRewardAd(std::shared_ptr<HostObject> callback);
};

}  // namespace mg::QVAdHelper
