#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/WireMembers.h"

namespace mg::net {

// Server reply with a result code (command 100); for 10021 `data` holds RspMatch JSON text.
// JSON members in this order: code, msg, data. This client does not read `msg`.
struct RspOnlyCode {
  // The reply codes. A client ignores a code it does not know, so a server may add codes.
  static constexpr std::int32_t kLoginOk = 10020;      // start (or restart) matching
  static constexpr std::int32_t kMatched = 10021;      // data: the opponent's RspMatch
  static constexpr std::int32_t kUnknownToken = 10040;  // the login is refused, or the session ends
  static constexpr std::int32_t kOpponentLeft = 10050;  // the opponent left the room mid-round

  std::int32_t code = 0;
  std::optional<std::string> msg;
  std::optional<std::string> data;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static RspOnlyCode FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static RspOnlyCode Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
