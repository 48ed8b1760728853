#pragma once
#include <cstdint>

namespace mg::net {

// Base of every request the client sends: the command number copied into the header.
struct PEMsg {
  std::uint8_t cmd = 0;
};

}  // namespace mg::net
