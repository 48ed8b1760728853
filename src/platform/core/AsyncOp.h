#pragma once
#include <functional>
#include <string>
#include <vector>

namespace mg {

// An operation that completes over frames (scene load, bundle load, download). Main thread only.
struct AsyncOp {
  bool isDone = false;
  float progress = 0;
  std::string error;  // empty on success
  void Complete(std::string err = {}) {
    if (isDone) return;
    isDone = true;
    progress = 1;
    error = std::move(err);
    auto cbs = std::move(onDone);
    for (auto& cb : cbs) cb();
  }
  std::vector<std::function<void()>> onDone;
};

}  // namespace mg
