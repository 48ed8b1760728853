#include "AvatarHttp.h"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AvatarImages.h"

namespace mg::matchserver {
namespace {

// Up to `max` workers, started as needed; when all are busy the caller (the accepting thread)
// runs the job itself.
class BoundedWorkers final : public httplib::TaskQueue {
 public:
  BoundedWorkers(int max, std::atomic<int>& busy, std::atomic<int>& peak, const std::function<void()>& changed)
      : max_(max), busy_(busy), peak_(peak), changed_(changed) {}
  ~BoundedWorkers() override = default;

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_);
      if (idle_ == 0 && static_cast<int>(threads_.size()) < max_) {
        ++idle_;
        threads_.emplace_back([this] { Work(); });
      }
      if (idle_ > 0) {
        --idle_;
        jobs_.push_back(std::move(fn));
        cv_.notify_one();
        return;
      }
    }
    Run(fn);
  }

  void shutdown() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void Run(const std::function<void()>& fn) {
    int now = ++busy_;
    for (int p = peak_; now > p && !peak_.compare_exchange_weak(p, now);) {
    }
    if (changed_) changed_();
    fn();
    --busy_;
    if (changed_) changed_();
  }

  void Work() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      Run(fn);
      lock.lock();
      ++idle_;
    }
  }

  int max_;
  std::atomic<int>& busy_;
  std::atomic<int>& peak_;
  const std::function<void()>& changed_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;  // workers free to take a job (counted down as jobs are handed out)
  bool stop_ = false;
};

// Reaches the listening socket, whose backlog the library fixes at a handful.
class HttpServer final : public httplib::Server {
 public:
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

std::pair<time_t, time_t> SecUsec(double seconds) {
  double whole = std::floor(seconds);
  return {static_cast<time_t>(whole), static_cast<time_t>((seconds - whole) * 1e6)};
}

}  // namespace

struct AvatarHttp::Impl {
  LogSink log;
  Limits limits;
  std::function<void()> busyChanged;
  HttpServer server;
  std::thread thread;
  std::atomic<int> busy{0};
  std::atomic<int> peak{0};
};

AvatarHttp::AvatarHttp(LogSink log, Limits limits, std::function<void()> busyChanged)
    : impl_(std::make_unique<Impl>()) {
  impl_->log = std::move(log);
  impl_->limits = limits;
  impl_->busyChanged = std::move(busyChanged);
}

AvatarHttp::~AvatarHttp() { Stop(); }

int AvatarHttp::Busy() const { return impl_->busy; }
int AvatarHttp::PeakBusy() const { return impl_->peak; }

int AvatarHttp::Start(const std::string& host, int port) {
  auto& s = impl_->server;
  const Limits& l = impl_->limits;
  auto [rs, ru] = SecUsec(l.readTimeout);
  auto [ws, wu] = SecUsec(l.writeTimeout);
  s.set_read_timeout(rs, ru);
  s.set_write_timeout(ws, wu);
  s.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(std::ceil(l.keepAlive))));
  s.set_payload_max_length(0);  // nothing here takes a body
  int workers = std::max(1, l.maxConnections);
  s.new_task_queue = [this, workers] { return new BoundedWorkers(workers, impl_->busy, impl_->peak, impl_->busyChanged); };
  s.Get(R"(/avatar/([a-z]+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
    auto image = AvatarImages::Find(req.matches[1].str());
    if (!image) {
      res.status = 404;
      res.set_content("no such avatar\n", "text/plain");
      return;
    }
    res.set_content(std::string(*image), "image/png");
  });
  int bound = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("cannot listen for avatar requests on " + host + ":" + std::to_string(port));
  }
  s.WidenBacklog();  // a burst of connections waits for a worker instead of being dropped
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (impl_->log) impl_->log("avatars on http://" + host + ":" + std::to_string(bound) + "/avatar/<name>.png");
  return bound;
}

void AvatarHttp::Stop() {
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
  }
}

}  // namespace mg::matchserver
