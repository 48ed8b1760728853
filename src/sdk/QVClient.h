#pragma once
#include <string>

namespace mg {

class Engine;

// The token that identifies the player to the match server: one of six debug tokens.
class QVClient {
 public:
  // With an engine, its recorded system clock seeds the pick the token (so a recorded run replays with it).
  static std::string Token(Engine* engine = nullptr);
  // A uniformly random debug token; two calls may differ, so callers keep the one they use.
  static std::string RandomDebugToken(Engine* engine = nullptr);
  static void CloseClientGameWindow();
};

}  // namespace mg
