#pragma once
#include <cstdint>
#include <functional>

namespace mg {

// One time task: runs `callback(tid)` when the clock reaches `destTime`, then every `delay`.
struct PETimeTask {
  int32_t tid = 0;
  std::function<void(int32_t)> callback;
  double destTime = 0;  // milliseconds since 1970-01-01 00:00 UTC
  double delay = 0;     // milliseconds
  int32_t count = 1;    // runs left; 0: without end
  uint64_t serial = 0;  // tells a task from the one that replaced it in the same slot
};

}  // namespace mg
