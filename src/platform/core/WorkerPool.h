#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mg {

// A small, bounded set of background threads for blocking work (file reads, downloads).
// Threads start on demand, up to `maxThreads`. Destruction stops the pool: jobs not started yet
// are dropped, running jobs see `stopping` turn true and should return soon; then it joins.
class WorkerPool {
 public:
  using Job = std::function<void(const std::atomic<bool>& stopping)>;

  explicit WorkerPool(size_t maxThreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Thread-safe. Ignored once the pool is stopping.
  void Submit(Job job);
  size_t maxThreads() const { return max_; }

 private:
  void Run();

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace mg
