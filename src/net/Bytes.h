#pragma once
#include <cstdint>
#include <vector>

namespace mg::net {

// A run of raw bytes: frames, headers and bodies.
using Bytes = std::vector<std::uint8_t>;

}  // namespace mg::net
