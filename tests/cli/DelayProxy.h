/*
 * Relays TCP connections on the loopback address to a target port and holds back the data in both
 * directions. One thread accepts clients, and each accepted pair of sockets gets two pump threads,
 * one per direction, each with its own queue of bytes and due times. A client connects to port(),
 * which is valid once the constructor returns. The destructor raises the shared stop flag, ends
 * accepting first and then joins the pumps, so bytes still queued then are dropped.
 */
#pragma once
// A slow link for the match tests: every byte reaches the far side 200 ms after it was sent, in
// one-byte writes. Each client connection gets its own connection to the target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace mg::test {

class DelayProxy {
 public:
  using Clock = std::chrono::steady_clock;

  DelayProxy(int targetPort, Clock::duration delay) : target_(targetPort), delay_(delay) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    sockaddr_in a = Loopback(0);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the loop uses listen_ as well as m_ and pumps_, which are declared
    // after accept_.
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~DelayProxy() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    accept_.join();
    ::close(listen_);
    // The accept thread has been joined by now, so no pump can be added during this loop.
    std::lock_guard lock(m_);
    for (auto& t : pumps_) t.join();
  }
  int port() const { return port_; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void AcceptLoop() {
    for (;;) {
      int c = ::accept(listen_, nullptr, nullptr);
      if (c < 0 || stop_) {
        if (c >= 0) ::close(c);
        return;
      }
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Loopback(target_);
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        ::close(c);
        continue;
      }
      int on = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      // Each side's descriptor is closed by the pump that reads it, once both pumps are done.
      auto done = std::make_shared<std::atomic<int>>(0);
      std::lock_guard lock(m_);
      pumps_.emplace_back([this, c, s, done] { Pump(c, s, done); });
      pumps_.emplace_back([this, c, s, done] { Pump(s, c, done); });
    }
  }

  // Bytes from `from` to `to`, each written alone once it is `delay_` old.
  void Pump(int from, int to, std::shared_ptr<std::atomic<int>> done) {
    std::deque<std::pair<Clock::time_point, std::uint8_t>> q;
    bool eof = false;
    while (!stop_ && !(eof && q.empty())) {
      int wait = 50;
      if (!q.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(q.front().first - Clock::now()).count();
        // Waits until the oldest byte is due, but from 0 to 50 ms: 120 ms left gives 50, an
        // overdue byte gives 0. The cap lets the pump notice stop_ on a quiet link.
        wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50)));
      }
      pollfd p{from, POLLIN, 0};
      if (!eof && ::poll(&p, 1, wait) > 0) {
        std::uint8_t buf[4096];
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) {
          eof = true;
        } else {
          auto due = Clock::now() + delay_;
          for (ssize_t i = 0; i < n; ++i) q.emplace_back(due, buf[i]);
        }
      } else if (eof && !q.empty()) {
        std::this_thread::sleep_until(std::min(q.front().first, Clock::now() + std::chrono::milliseconds(50)));
      }
      while (!q.empty() && q.front().first <= Clock::now()) {
        if (::send(to, &q.front().second, 1, MSG_NOSIGNAL) != 1) {
          q.clear();
          eof = true;
          break;
        }
        q.pop_front();
      }
    }
    ::shutdown(to, SHUT_WR);
    // The pump that finishes second closes both sockets. Closing them earlier would pull them from
    // under the other thread, and their numbers could be reused by a new connection.
    if (++*done == 2) {
      ::close(from);
      ::close(to);
    }
  }

  int target_;
  Clock::duration delay_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::mutex m_;
  std::vector<std::thread> pumps_;
};

}  // namespace mg::test
