/*
 * Forwards score frames between paired loopback connections, so that whatever one player sends
 * reaches its partner re-encoded. The constructor opens the listening socket, `AcceptAll` pairs
 * the connections and starts the threads, and the destructor stops them. Each loop gathers relays
 * in the partner's `out` buffer while it handles a batch of events, then `Flush` writes them. Both
 * partners belong to the same loop, so their buffers need no lock; `stop_` is the one value
 * written while the loops run that threads share.
 */
#pragma once
// The relay benchmark's baseline: a minimal buffered relay, one epoll loop per thread, one read
// per readiness into a buffer, every complete frame cut from it, each relay decoded and encoded
// with the same record functions as the server's, one write per partner and round.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSockets.h"
#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/ReqUpdateScore.h"

namespace mg::net::bench {

// The minimal buffered relay: connection 2k and 2k+1 are partners; pair k lives on thread k % T.
class BaselineRelay {
 public:
  BaselineRelay(int pairs, int threads) : loops_(static_cast<std::size_t>(threads)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    // The port stays 0, so the kernel picks a free one; `getsockname` below reads it back for
    // `port()`.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
    Check(::listen(listen_, 4096) == 0, "listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    pairs_ = pairs;
    for (auto& l : loops_) l.ep = ::epoll_create1(0);
  }
  ~BaselineRelay() {
    // A loop sees the flag within about one 20 ms wait. The joins come before the closes, so no
    // loop uses a closed descriptor.
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (auto& c : conns_) ::close(c->fd);
    for (auto& l : loops_) ::close(l.ep);
    ::close(listen_);
  }
  int port() const { return port_; }

  // Accepts the players' connections (they connect in pair order), then starts the loops.
  void AcceptAll() {
    for (int i = 0; i < 2 * pairs_; ++i) {
      int fd = ::accept(listen_, nullptr, nullptr);
      Check(fd >= 0, "accept");
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SetNonBlocking(fd, true);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      // Dividing by 2 first keeps partners together: with 2 threads, connections 6 and 7 are both
      // pair 3 and go to loop 1.
      c->loop = (i / 2) % static_cast<int>(loops_.size());
      conns_.push_back(std::move(c));
    }
    // A second pass, because a partner must exist before it can be linked; `i ^ 1` swaps 4 and 5.
    // Threads start only after every link is set.
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      conns_[i]->partner = conns_[i ^ 1].get();
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = conns_[i].get();
      ::epoll_ctl(loops_[static_cast<std::size_t>(conns_[i]->loop)].ep, EPOLL_CTL_ADD, conns_[i]->fd, &ev);
    }
    for (auto& l : loops_) threads_.emplace_back([this, &l] { Loop(l); });
  }

 private:
  struct Conn {
    int fd = -1;
    int loop = 0;
    Conn* partner = nullptr;
    Bytes in;   // a partial frame
    Bytes out;  // relays not yet written
    bool dirty = false;
    bool wantOut = false;
  };
  struct LoopState {
    int ep = -1;
  };

  void Loop(LoopState& l) {
    std::vector<epoll_event> evs(256);
    std::vector<std::uint8_t> buf(65536);
    std::vector<Conn*> dirty;
    while (!stop_) {
      int n = ::epoll_wait(l.ep, evs.data(), static_cast<int>(evs.size()), 20);
      for (int k = 0; k < n; ++k) {
        Conn& c = *static_cast<Conn*>(evs[k].data.ptr);
        if (evs[k].events & EPOLLOUT) Flush(l, c);
        if (!(evs[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        // Bytes beyond the buffer stay in the socket, and level-triggered epoll reports them again
        // in the next round.
        ssize_t r = ::read(c.fd, buf.data(), buf.size());
        if (r <= 0) continue;
        c.in.insert(c.in.end(), buf.begin(), buf.begin() + r);
        std::size_t at = 0;
        while (c.in.size() - at >= 16) {
          const std::uint8_t* h = c.in.data() + at;
          // Big-endian payload length in the last four header bytes: 0, 0, 1, 44 gives 300, so the
          // whole frame takes 316 bytes.
          std::size_t len = (std::size_t(h[12]) << 24) | (std::size_t(h[13]) << 16) | (std::size_t(h[14]) << 8) | h[15];
          // An incomplete payload stays in `in` until later reads finish it.
          if (c.in.size() - at - 16 < len) break;
          ReqUpdateScore s = ReqUpdateScore::Parse(std::string_view(reinterpret_cast<const char*>(h + 16), len));
          ReqUpdateScore relay;
          relay.roomId = s.roomId;
          relay.msg = s.msg;
          Bytes f = MyTools::MsgToBytes(relay);
          Conn& p = *c.partner;
          p.out.insert(p.out.end(), f.begin(), f.end());
          // The flag keeps a partner in the list once, however many frames it receives this round.
          if (!p.dirty) {
            p.dirty = true;
            dirty.push_back(&p);
          }
          at += 16 + len;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
      }
      for (Conn* p : dirty) {
        p->dirty = false;
        Flush(l, *p);
      }
      dirty.clear();
    }
  }

  void Flush(LoopState& l, Conn& c) {
    if (c.out.empty()) return;
    ssize_t w = ::write(c.fd, c.out.data(), c.out.size());
    if (w > 0) c.out.erase(c.out.begin(), c.out.begin() + w);
    // Bytes left over turn EPOLLOUT on. Once they drain it goes off again, since a writable socket
    // would otherwise wake the loop constantly.
    bool want = !c.out.empty();
    if (want == c.wantOut) return;  // interest changes only when a write falls short
    c.wantOut = want;
    epoll_event ev{};
    ev.events = want ? (EPOLLIN | EPOLLOUT) : static_cast<std::uint32_t>(EPOLLIN);
    ev.data.ptr = &c;
    ::epoll_ctl(l.ep, EPOLL_CTL_MOD, c.fd, &ev);
  }

  int listen_ = -1;
  int port_ = 0;
  int pairs_ = 0;
  std::vector<LoopState> loops_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

}  // namespace mg::net::bench
