#pragma once
#include <functional>
#include <mutex>
#include <vector>

namespace mg {

// Work handed to the main thread from other threads; drained at the start of each frame.
class MainThreadQueue {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
  }
  // Runs what was queued before the call; work queued meanwhile waits for the next drain.
  void Drain() {
    Drain([](auto& fn) { fn(); });
  }
  // Runs each item through `run`, which may guard it.
  template <class Run>
  void Drain(Run&& run) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(items_);
    }
    for (auto& fn : batch) run(fn);
  }
  size_t Pending() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> items_;
};

}  // namespace mg
