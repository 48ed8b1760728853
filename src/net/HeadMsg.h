#pragma once
#include <cstdint>

#include "net/Bytes.h"

namespace mg::net {

// The 16-byte frame header as the encoder fills it, fields in wire order. Integers go out
// big-endian; the byte arrays go out as they are.
struct HeadMsg {
  Bytes bts1{0x01, 0x02, 0x03, 0x04};
  Bytes versionCode{0x01};
  Bytes bts3{0x01};
  Bytes msgType{0x02};  // overwritten with the request's cmd by the encoder
  std::int32_t requestNum = 0;
  Bytes ofx{0xFF};
  std::int32_t msgLength = 0;
};

}  // namespace mg::net
