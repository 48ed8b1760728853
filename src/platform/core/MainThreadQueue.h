#pragma once
#include <atomic>
#include <functional>
#include <memory>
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

  // Held by background work that will post its result here; while any is held, a headless
  // run can wait for it instead of racing ahead of its completion.
  std::shared_ptr<void> Work() {
    auto count = inFlight_;
    ++*count;
    return std::shared_ptr<void>(nullptr, [count](void*) { --*count; });
  }
  int InFlight() const { return inFlight_->load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> items_;
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace mg
