#pragma once
#include <cstdint>
#include <string>

namespace mg::net {

// Command numbers carried in header byte 6. 1 and 3 are unassigned; a received byte that names
// no enumerator is still a valid CMD value.
enum class CMD : std::int32_t {
  Login = 0,
  ReqMatch = 2,
  ReqSyncGameScore = 4,
  ReqGameOver = 5,
  RspMatch = 6,
  RspOnlyCode = 100,
};

// The enumerator's name, or the number when the value has none ("Login", "100" -> "RspOnlyCode", "7").
std::string CmdName(CMD cmd);

}  // namespace mg::net
