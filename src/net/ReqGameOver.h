#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/PEMsg.h"

namespace mg::net {

// Ends the match of a room.
// JSON members in this order: roomId, token, winnerScore, loserScore, cmd.
struct ReqGameOver : PEMsg {
  ReqGameOver() { cmd = 5; }

  std::int32_t roomId = 0;
  std::optional<std::string> token;
  std::int32_t winnerScore = 0;
  std::int32_t loserScore = 0;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a member has the wrong type.
  static ReqGameOver FromJson(const nlohmann::json& obj);
  static ReqGameOver Parse(std::string_view text);
};

}  // namespace mg::net
