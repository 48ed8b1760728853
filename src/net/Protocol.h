#pragma once
// The match protocol's fixed numbers in one place, for the client, the server and the tests:
// the frame header's size, the command numbers and the reply codes. The records themselves
// live in their own files.
#include <cstddef>
#include <cstdint>

#include "net/CMD.h"

namespace mg::net {

// Every frame is a 16-byte header (the command at byte 6, the body's length big-endian at
// bytes 12..15) and then the JSON body.
inline constexpr std::size_t kHeadSize = 16;

// The codes of RspOnlyCode (command 100). A client ignores a code it does not know, so a server
// may add codes.
namespace ReplyCode {
inline constexpr std::int32_t kLoginOk = 10020;       // start (or restart) matching
inline constexpr std::int32_t kMatched = 10021;       // data: the opponent's RspMatch
inline constexpr std::int32_t kUnknownToken = 10040;  // the login is refused, or the session ends
inline constexpr std::int32_t kOpponentLeft = 10050;  // the opponent left the room mid-round
}  // namespace ReplyCode

}  // namespace mg::net
