/*
 * Picks one debug token by seeding a generator from a clock, so equal clock readings give the same
 * token.
 */
#include "sdk/QVClient.h"

#include <chrono>
#include <random>
#include <vector>

#include "platform/core/Engine.h"
#include "sdk/QVDebugTokens.h"

namespace mg {

std::string QVClient::Token(Engine* engine) { return RandomDebugToken(engine); }

std::string QVClient::RandomDebugToken(Engine* engine) {
  std::vector<std::string> tokens(kQVDebugTokens.begin(), kQVDebugTokens.end());
  std::mt19937 rng(static_cast<std::uint32_t>(engine ? engine->SystemClock() : std::chrono::system_clock::now().time_since_epoch().count()));
  // Both bounds are inclusive: six tokens give indexes 0 to 5. An empty list would make size() - 1
  // wrap around.
  return tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(rng)];
}

void QVClient::CloseClientGameWindow() {}

}  // namespace mg
