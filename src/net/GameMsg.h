#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/Bytes.h"
#include "net/PEMsg.h"
#include "net/WireMembers.h"

namespace mg::net {

// The message type the socket classes are parameterised with; no fields of its own.
// JSON members in this order: cmd.
struct GameMsg : PEMsg {
  std::string ToJsonText() const;
  // The body of this request's frame, appended to `out`.
  void AppendJson(Bytes& out) const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static GameMsg FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static GameMsg Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
