#pragma once
#include <cstdint>
#include <functional>

namespace mg {

// One frame task: runs `callback(tid)` when the update count reaches `destFrame`, then every
// `delay` updates.
struct PEFrameTask {
  int32_t tid = 0;
  std::function<void(int32_t)> callback;
  int32_t destFrame = 0;
  int32_t delay = 0;
  int32_t count = 1;  // runs left; 0: without end
  uint64_t serial = 0;
};

}  // namespace mg
