#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/Protocol.h"
#include "net/WireMembers.h"

namespace mg::net {

// Server reply with a result code (command 100); for 10021 `data` holds RspMatch JSON text.
// JSON members in this order: code, msg, data. This client does not read `msg`.
struct RspOnlyCode {
  // Its codes are net::ReplyCode's (net/Protocol.h).
  std::int32_t code = 0;
  std::optional<std::string> msg;
  std::optional<std::string> data;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static RspOnlyCode FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static RspOnlyCode Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
