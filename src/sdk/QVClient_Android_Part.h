#pragma once
#include <optional>
#include <string>

namespace mg {

// The host calls behind QVClient. This module makes none.
class QVClient_Android_Part {
 public:
  static std::optional<std::string> FetchToken();
  static void CloseGameWindow();
};

}  // namespace mg
