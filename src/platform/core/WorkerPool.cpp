#include "platform/core/WorkerPool.h"

namespace mg {

WorkerPool::WorkerPool(size_t maxThreads) : max_(maxThreads ? maxThreads : 1) {}

WorkerPool::~WorkerPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  // `dropped` goes here, outside the lock: a job's captures may take other locks when freed.
}

void WorkerPool::Submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < max_) {
      threads_.emplace_back([this] { Run(); });
      return;
    }
  }
  wake_.notify_one();
}

void WorkerPool::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job(stopping_);
    job = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

}  // namespace mg
