#pragma once
#include <optional>
#include <string>

namespace mg {

// The host calls behind QVUserInfo. This module makes none: every operation returns nothing.
class QVUserInfo_Andriod_Part {
 public:
  static std::optional<std::string> FetchUserInfoJson();
  static bool UpdateUserInfo(const std::optional<std::string>& userInfoJson);
  static bool UpdateUserAssets(const std::optional<std::string>& assetsMapJson);
};

}  // namespace mg
