#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/PEMsg.h"

namespace mg::net {

// The message type the socket classes are parameterised with; no fields of its own.
// JSON members in this order: cmd.
struct GameMsg : PEMsg {
  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a member has the wrong type.
  static GameMsg FromJson(const nlohmann::json& obj);
  static GameMsg Parse(std::string_view text);
};

}  // namespace mg::net
