#pragma once
// Blocking loopback sockets for the relay benchmarks' clients.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <utility>

#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/PEPkg.h"

namespace mg::net::bench {

inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

inline int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(fd >= 0, "socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline void WriteAll(int fd, const Bytes& b) {
  // write may take only part of the buffer, so at moves on by what went out; an empty buffer makes
  // no call.
  for (std::size_t at = 0; at < b.size();) {
    ssize_t n = ::write(fd, b.data() + at, b.size() - at);
    Check(n > 0, "write");
    at += static_cast<std::size_t>(n);
  }
}

inline void SetNonBlocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? fl | O_NONBLOCK : fl & ~O_NONBLOCK);
}

// Room for the benchmarks' thousands of loopback sockets.
inline void RaiseDescriptors() {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // The soft limit can go no higher than the hard one: a hard limit of 4096 gives 4096, one of
  // 100000 gives 8192.
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &lim);
}

// Blocking reads of whole frames from one connection; the bytes of a next frame stay for the
// next read.
struct Reader {
  PEPkg pkg{false};
  std::pair<CMD, std::string> Read(int fd) {
    for (;;) {
      auto m = pkg.Missing();
      ssize_t n = ::read(fd, m.data(), m.size());
      Check(n > 0, "read");
      if (pkg.Advance(static_cast<std::size_t>(n)) == PEPkg::Step::Frame) {
        CMD c = pkg.rspType;
        Bytes body = pkg.TakeBody();
        return {c, std::string(body.begin(), body.end())};
      }
    }
  }
};

}  // namespace mg::net::bench
