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

// A round's last score (command 4, like every score): a ReqUpdateScore with the member `final`
// set to 1, which the server relays with the mark so that the opponent's result window shows
// the same two numbers. A peer that does not know `final` reads the frame as a plain score.
// JSON members in this order: roomId, token, msg, final, cmd.
struct ReqFinalScore : PEMsg {
  ReqFinalScore() { cmd = 4; }

  std::int32_t roomId = 0;
  std::optional<std::string> token;
  std::int32_t msg = 0;
  std::int32_t final = 0;  // 1: the sender's round is over and msg is its last score

  std::string ToJsonText() const;
  // The body of this request's frame, appended to `out`.
  void AppendJson(Bytes& out) const;
  // Throw RecordError when the body is not a JSON object or a checked member has the wrong type.
  static ReqFinalScore FromJson(const nlohmann::json& obj, Members check = Members::Every);
  static ReqFinalScore Parse(std::string_view text, Members check = Members::AsRead);
};

}  // namespace mg::net
