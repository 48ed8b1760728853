#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/WireMembers.h"

namespace mg::net {

// Declared record; nothing in this system sends or reads it.
// JSON members in this order: roomID, userID.
struct ReqReConnect {
  std::int32_t roomID = 0;
  std::int32_t userID = 0;

  std::string ToJsonText() const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static ReqReConnect FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static ReqReConnect Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
