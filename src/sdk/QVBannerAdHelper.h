#pragma once
#include <memory>
#include <string>

namespace mg {
class HostObject;
}

// One call on the host's ad SDK object.
namespace mg::QVAdHelper {

struct QVBannerAdHelper {
  static bool RegistBannerAdWith(int adFrom, const std::string& placementId, const std::string& unitId, int bannerSize);
  static bool ShowStandardBanner();
  static bool HideStandardBanner();
};

}  // namespace mg::QVAdHelper
