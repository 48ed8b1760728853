#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/Bytes.h"
#include "net/PEMsg.h"
#include "net/WireMembers.h"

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
  // The body of this request's frame, appended to `out`.
  void AppendJson(Bytes& out) const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static ReqGameOver FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static ReqGameOver Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
