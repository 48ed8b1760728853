#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/PEMsg.h"

namespace mg::net {

// Asks the server to log the player in (answered with code 10020).
// JSON members in this order: token, cmd.
struct ReqLogin : PEMsg {
  ReqLogin() { cmd = 0; }

  std::optional<std::string> token;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a member has the wrong type.
  static ReqLogin FromJson(const nlohmann::json& obj);
  static ReqLogin Parse(std::string_view text);
};

}  // namespace mg::net
