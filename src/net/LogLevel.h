#pragma once
#include <cstdint>

namespace mg::net {

// Levels of the socket layer's log hook (PETool).
enum class LogLevel : std::int32_t {
  None = 0,
  Warn = 1,
  Error = 2,
  Info = 3,
};

}  // namespace mg::net
