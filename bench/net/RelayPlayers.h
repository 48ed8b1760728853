#pragma once
// The relay benchmark's players: pairs of loopback clients, each pair keeping one score bouncing,
// driven by a few threads, against the match server or the baseline relay.
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSockets.h"
#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/Protocol.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::net::bench {

using Clock = std::chrono::steady_clock;

// The players: pairs of connections; each pair keeps one score bouncing between its two ends.
class Players {
 public:
  struct End {
    int fd;
    int room;
    std::string token;
    PEPkg pkg{false};
    int partner;  // index of the other end
  };

  std::vector<std::unique_ptr<End>> ends;

  ~Players() {
    for (auto& e : ends) ::close(e->fd);
  }

  // Sends one score from every pair's first end, then relays until `frames` frames have come
  // back in all: each received relay is answered by a score from the end that got it. The pairs
  // are shared among `drivers` threads, so that the relay, not the players, sets the pace.
  // Returns seconds taken.
  double Run(std::size_t frames, int drivers) {
    std::size_t pairs = ends.size() / 2;
    drivers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(drivers), pairs));
    std::atomic<std::size_t> got{0};
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int d = 0; d < drivers; ++d) {
      threads.emplace_back([this, d, drivers, frames, &got] {
        int ep = ::epoll_create1(0);
        for (std::size_t i = 2 * static_cast<std::size_t>(d); i < ends.size(); i += 2 * static_cast<std::size_t>(drivers)) {
          for (std::size_t k = i; k < i + 2; ++k) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = k;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, ends[k]->fd, &ev);
          }
          Score(*ends[i], 1);
        }
        std::vector<epoll_event> evs(256);
        std::vector<std::uint8_t> buf(65536);
        while (got.load(std::memory_order_relaxed) < frames) {
          int n = ::epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 5000);
          Check(n > 0, "relay stalled");
          for (int k = 0; k < n; ++k) {
            End& e = *ends[evs[k].data.u64];
            ssize_t r = ::read(e.fd, buf.data(), buf.size());
            if (r < 0 && errno == EAGAIN) continue;
            Check(r > 0, "player read");
            int answers = 0;
            e.pkg.Feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(r)), [&](CMD, auto) {
              ++answers;
              return true;
            });
            got += static_cast<std::size_t>(answers);
            for (int a = 0; a < answers; ++a) Score(e, answers);
          }
        }
        ::close(ep);
      });
    }
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the scores still under way land, so the next run starts from quiet sockets.
    Drain();
    return secs;
  }

 private:
  void Score(End& e, int value) {
    ReqUpdateScore s;
    s.roomId = e.room;
    s.token = e.token;
    s.msg = value;
    WriteAll(e.fd, MyTools::MsgToBytes(s));
  }

  void Drain() {
    int ep = ::epoll_create1(0);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, ends[i]->fd, &ev);
    }
    std::vector<epoll_event> evs(256);
    std::uint8_t buf[65536];
    for (;;) {
      int n = ::epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 20);
      if (n <= 0) break;
      for (int k = 0; k < n; ++k) {
        End& e = *ends[evs[k].data.u64];
        ssize_t r = ::read(e.fd, buf, sizeof buf);
        if (r > 0) e.pkg.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(r)), [](CMD, auto) { return true; });
      }
    }
    ::close(ep);
  }
};

// The players logged in and matched on the match server.
inline void JoinServer(Players& p, int port, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    int base = static_cast<int>(p.ends.size());
    for (int k = 0; k < 2; ++k) {
      auto e = std::make_unique<Players::End>();
      e->fd = Connect(port);
      e->token = "tok" + std::to_string(base + k);
      e->partner = base + 1 - k;
      ReqLogin login;
      login.token = e->token;
      WriteAll(e->fd, MyTools::MsgToBytes(login));
      if (RspOnlyCode::Parse(Reader{}.Read(e->fd).second).code != ReplyCode::kLoginOk) throw std::runtime_error("login");
      p.ends.push_back(std::move(e));
    }
    for (int k = 0; k < 2; ++k) {
      ReqMatch m;
      m.token = p.ends[static_cast<std::size_t>(base + k)]->token;
      WriteAll(p.ends[static_cast<std::size_t>(base + k)]->fd, MyTools::MsgToBytes(m));
    }
    for (int k = 0; k < 2; ++k) {
      auto& e = *p.ends[static_cast<std::size_t>(base + k)];
      auto rsp = RspOnlyCode::Parse(Reader{}.Read(e.fd).second);
      if (rsp.code != ReplyCode::kMatched) throw std::runtime_error("match");
      e.room = RspMatch::Parse(*rsp.data).roomId;
    }
  }
  for (auto& e : p.ends) SetNonBlocking(e->fd, true);
}

}  // namespace mg::net::bench
