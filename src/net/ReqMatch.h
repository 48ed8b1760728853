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

// Asks the server for an opponent (answered with code 10021 once paired).
// JSON members in this order: token, cmd.
struct ReqMatch : PEMsg {
  ReqMatch() { cmd = 2; }

  std::optional<std::string> token;

  std::string ToJsonText() const;
  // The body of this request's frame, appended to `out`.
  void AppendJson(Bytes& out) const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static ReqMatch FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static ReqMatch Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
