#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mg {

// Work handed to the main thread from other threads; drained at the start of each frame.
class MainThreadQueue {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard lock(shared_->mutex);
    items_.push_back(std::move(fn));
    shared_->changed.notify_all();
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
      std::lock_guard lock(shared_->mutex);
      batch.swap(items_);
    }
    for (auto& fn : batch) run(fn);
  }
  size_t Pending() const {
    std::lock_guard lock(shared_->mutex);
    return items_.size() + answers_.size();
  }

  // Answers from outside the module (host callbacks, downloads), kept apart from other work:
  // a frame runs them first, in the order they came, so that a recording can note them and a
  // replay give them back at the same place.
  void PostAnswer(std::function<void()> fn) {
    std::lock_guard lock(shared_->mutex);
    answers_.push_back(std::move(fn));
    shared_->changed.notify_all();
  }
  template <class Run>
  void DrainAnswers(Run&& run) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(shared_->mutex);
      batch.swap(answers_);
    }
    for (auto& fn : batch) run(fn);
  }

  // Held by background work that will post its result here; while any is held, a headless
  // run can wait for it instead of racing ahead of its completion. `answer`: an outstanding
  // host answer instead, which only AwaitAnswers waits for (a host may take its time: an
  // embedding host's frames go on meanwhile).
  std::shared_ptr<void> Work(bool answer = false) {
    auto shared = shared_;
    {
      std::lock_guard lock(shared->mutex);
      ++(answer ? shared->answers : shared->inFlight);
    }
    return std::shared_ptr<void>(nullptr, [shared, answer](void*) {
      std::lock_guard lock(shared->mutex);
      --(answer ? shared->answers : shared->inFlight);
      shared->changed.notify_all();
    });
  }
  int InFlight() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->inFlight;
  }

  // Blocks while background work is in flight and nothing is queued, at most `limit`. True
  // when it ended because something arrived or nothing is in flight any more.
  bool AwaitWork(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->inFlight == 0 || !items_.empty() || !answers_.empty(); });
  }
  // Blocks until no host answer is outstanding, at most `limit`. True when none is.
  bool AwaitAnswers(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->answers == 0; });
  }
  // Blocks until no background work is in flight, at most `limit`. True when none is.
  bool AwaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->inFlight == 0; });
  }
  // Blocks until at least `n` items are queued, at most `limit`.
  bool AwaitPending(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return items_.size() + answers_.size() >= n; });
  }

 private:
  // Outlives the queue while background work still holds a Work() token.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int answers = 0;  // outstanding host answers
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::vector<std::function<void()>> items_;    // guarded by shared_->mutex
  std::vector<std::function<void()>> answers_;  // guarded by shared_->mutex
};

}  // namespace mg
