/*
 * A small HTTP server on plain sockets that answers requests for avatar images. One thread accepts
 * connections and hands each to a bounded set of workers, or serves it itself when none is free.
 * Serving reads the request head, lets Route choose the answer from the text alone, and writes it
 * back. Sockets are waited on in short polls, so that the shared stopping flag is noticed quickly.
 * Stop relies on this when it joins the accepting thread first and the workers after it.
 */
#include "AvatarHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AvatarImages.h"

namespace mg::matchserver {
namespace {

using Clock = std::chrono::steady_clock;

// Converts seconds with a fraction into clock ticks, so 0.25 becomes 250 ms. What is finer than a
// tick is cut off.
Clock::duration Span(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Up to `max` workers, started as needed; when all are busy the caller (the accepting thread)
// runs the job itself, so further connections wait in the kernel's backlog.
class BoundedWorkers {
 public:
  // Keeps references, not copies: the counters and the callback must outlive this object.
  BoundedWorkers(int max, std::atomic<int>& busy, std::atomic<int>& peak, const std::function<void()>& changed)
      : max_(max), busy_(busy), peak_(peak), changed_(changed) {}
  ~BoundedWorkers() { Shutdown(); }

  void Enqueue(std::function<void()> fn) {
    {
      std::lock_guard lock(m_);
      // idle_ counts workers not yet promised a job, so no job is queued without a worker free to
      // take it. With max_ 2, the first job finds idle_ 0, starts a thread (idle_ 1) and claims it
      // (idle_ 0). The second does the same. A third that comes while both are busy finds idle_ 0
      // and 2 threads, and runs on the caller.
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
    // Runs after the lock is released, since a long job here would otherwise keep the workers from
    // taking or finishing theirs.
    Run(fn);
  }

  // The flag is set under the lock, so a worker about to wait cannot miss the wake-up. Jobs
  // already queued still run, because a worker returns only once the queue is empty. A second call
  // finds no threads and does nothing.
  void Shutdown() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run(const std::function<void()>& fn) {
    int now = ++busy_;
    // Raises the peak without a lock. A failed exchange reloads p: with now 5 and p 3, another
    // thread storing 4 causes one more try, while one storing 6 ends the loop.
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
      // The wait ends with an empty queue only when stop_ is set.
      if (jobs_.empty()) return;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is dropped while the job runs, so that others can queue and take jobs meanwhile.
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
  int idle_ = 0;
  bool stop_ = false;
};

}  // namespace

struct AvatarHttp::Impl {
  LogSink log;
  Limits limits;
  std::function<void()> busyChanged;
  std::atomic<int> busy{0};
  std::atomic<int> peak{0};
  std::atomic<bool> stopping{false};
  int listenFd = -1;
  std::thread thread;
  std::unique_ptr<BoundedWorkers> workers;

  void AcceptLoop() {
    while (!stopping) {
      pollfd p{listenFd, POLLIN, 0};
      // The 100 ms limit lets the loop look at `stopping` even when nobody connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers->Enqueue([this, fd] {
        Serve(fd);
        ::close(fd);
      });
    }
  }

  // Waits until fd is ready for `events`, at most until `deadline` and never longer than one
  // read or write may take. False when the time is up or the server stops.
  bool Await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
      if (stopping) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      // Waits in slices of at most 100 ms to notice a stop: 250 ms left become about 100, 100 and
      // 50. An interrupted poll goes round again with the time that is left.
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      // Also true for a socket that was closed or failed. The recv or send that follows finds out
      // which.
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  void Write(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // The deadline is set anew for each piece, so the timeout limits a stall and not the whole
      // reply.
      if (!Await(fd, POLLOUT, Clock::now() + Span(limits.writeTimeout))) return;
      // MSG_NOSIGNAL keeps a client that hung up from ending the process with SIGPIPE.
      // MSG_DONTWAIT keeps a full buffer from blocking past the deadline.
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  }

  void Reply(int fd, int status, const char* reason, const std::string& type, std::string_view body, bool head) {
    // Content-Length gives the size of the body even for HEAD, where the body itself is left out.
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!head) out.append(body);
    Write(fd, out);
  }

  // One request per connection: its head (request line and header fields) must arrive whole
  // within the request deadline, each part within the read timeout, in at most kMaxHeadBytes.
  void Serve(int fd) {
    char head[kMaxHeadBytes];
    std::size_t got = 0;
    auto deadline = Clock::now() + Span(limits.requestTimeout);
    std::string_view text;
    for (;;) {
      // The earlier limit counts. With the defaults, a read begun at 0 s may wait until 2 s, but
      // one begun at 4 s only until 5 s. The client gets a 408 only when the whole request's
      // deadline ran out; a single slow read just ends the connection.
      auto readBy = std::min(deadline, Clock::now() + Span(limits.readTimeout));
      if (!Await(fd, POLLIN, readBy)) {
        if (readBy == deadline && !stopping) Reply(fd, 408, "Request Timeout", "text/plain", "too slow\n", false);
        return;
      }
      ssize_t n = ::recv(fd, head + got, sizeof head - got, MSG_DONTWAIT);
      if (n == 0) return;
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return;
      }
      got += static_cast<std::size_t>(n);
      text = std::string_view(head, got);
      // The whole text is searched each time, because the blank line may be split between two
      // reads. Bare line feeds are accepted as well.
      if (text.find("\r\n\r\n") != std::string_view::npos || text.find("\n\n") != std::string_view::npos) break;
      if (got == sizeof head) {
        // Nothing more is read or kept: the client learns why at once.
        Reply(fd, 431, "Request Header Fields Too Large", "text/plain", "request header over 8 KiB\n", false);
        return;
      }
    }
    AvatarHttp::Answer a = AvatarHttp::Route(text);
    Reply(fd, a.status, a.reason, a.image ? "image/png" : "text/plain",
          a.image ? *a.image : std::string_view(a.text), a.head);
  }
};

AvatarHttp::Answer AvatarHttp::Route(std::string_view head) {
  std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  // The target lies between the first and the last space. In "GET /avatar/bot.png HTTP/1.1" these
  // are at 3 and 19. A line with a single space has sp1 equal to sp2 and is refused.
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1 || line.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0)
    return {400, "Bad Request", "bad request line\n", std::nullopt, false};
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  bool isHead = method == "HEAD";
  if (method != "GET" && !isHead) return {405, "Method Not Allowed", "GET only\n", std::nullopt, false};
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  constexpr std::string_view kPrefix = "/avatar/", kSuffix = ".png";
  // The prefix and suffix take 12 characters, and the target must be longer. This keeps them from
  // overlapping and the name from being empty: "/avatar/.png" gets a 404, while "/avatar/bot.png"
  // has 15 and leaves the 3 of "bot".
  if (target.size() > kPrefix.size() + kSuffix.size() && target.rfind(kPrefix, 0) == 0 &&
      target.substr(target.size() - kSuffix.size()) == kSuffix) {
    std::string_view name = target.substr(kPrefix.size(), target.size() - kPrefix.size() - kSuffix.size());
    bool letters = true;
    // Only names made of a to z reach the lookup, so a dot, a slash or a percent sign ends in a
    // 404.
    for (char ch : name) letters = letters && ch >= 'a' && ch <= 'z';
    if (letters)
      if (auto image = AvatarImages::Find(std::string(name))) return {200, "OK", "", image, isHead};
  }
  return {404, "Not Found", "no such avatar\n", std::nullopt, isHead};
}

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
  Impl& s = *impl_;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // The reason is passed as a string made before the close, so close cannot change the errno it
  // came from. The int return type only allows `return fail(...)`, as it always throws.
  auto fail = [&](const std::string& why) -> int {
    if (s.listenFd >= 0) ::close(s.listenFd);
    s.listenFd = -1;
    throw std::runtime_error("cannot listen for avatar requests on " + host + ":" + std::to_string(port) + ": " + why);
  };
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return fail("not a numeric IPv4 address");
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listenFd < 0) return fail(std::strerror(errno));
  int on = 1;
  ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail(std::strerror(errno));
  // A burst of connections waits for a worker instead of being dropped.
  if (::listen(s.listenFd, SOMAXCONN) != 0) return fail(std::strerror(errno));
  // Reads the address back, because with port 0 the kernel picks the port.
  socklen_t len = sizeof a;
  ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&a), &len);
  int bound = ntohs(a.sin_port);
  s.stopping = false;
  // Made before the accepting thread, which uses it at once. A limit of 0 or less still gives one
  // worker.
  s.workers = std::make_unique<BoundedWorkers>(std::max(1, s.limits.maxConnections), s.busy, s.peak, s.busyChanged);
  s.thread = std::thread([&s] { s.AcceptLoop(); });
  if (s.log) s.log("avatars on http://" + host + ":" + std::to_string(bound) + "/avatar/<name>.png");
  return bound;
}

void AvatarHttp::Stop() {
  Impl& s = *impl_;
  // Not started, or stopped already: nothing to do, so the destructor may call this again.
  if (!s.thread.joinable()) return;
  s.stopping = true;
  // The accepting thread is joined first, because it is the one that queues jobs. Once it has
  // ended, the workers can be shut down and the socket closed.
  s.thread.join();
  s.workers.reset();  // each worker ends its connection within a poll slice
  ::close(s.listenFd);
  s.listenFd = -1;
}

}  // namespace mg::matchserver
