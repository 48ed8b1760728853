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

// The sender's current score; also the body of the server's relay (command 4).
// JSON members in this order: roomId, token, msg, cmd. Of a relay this client reads only `msg`.
struct ReqUpdateScore : PEMsg {
  ReqUpdateScore() { cmd = 4; }

  std::int32_t roomId = 0;
  std::optional<std::string> token;
  std::int32_t msg = 0;

  std::string ToJsonText() const;
  // The body of this request's frame, appended to `out`.
  void AppendJson(Bytes& out) const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static ReqUpdateScore FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static ReqUpdateScore Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
