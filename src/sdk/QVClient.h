#pragma once
#include <string>

namespace mg {

// The token that identifies the player to the match server: one of six debug tokens.
class QVClient {
 public:
  static std::string Token();
  // A uniformly random debug token; two calls may differ, so callers keep the one they use.
  static std::string RandomDebugToken();
  static void CloseClientGameWindow();
};

}  // namespace mg
