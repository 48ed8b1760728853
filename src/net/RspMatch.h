#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/WireMembers.h"

namespace mg::net {

// The opponent and the room both players are in (gender 1 male, other values female).
// JSON members in this order: roomId, gender, userName, avatar.
struct RspMatch {
  std::int32_t roomId = 0;
  std::int32_t gender = 0;
  std::optional<std::string> userName;
  std::optional<std::string> avatar;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static RspMatch FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static RspMatch Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
