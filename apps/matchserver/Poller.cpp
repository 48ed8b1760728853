#include "Poller.h"

#include <pthread.h>
#include <sys/epoll.h>

#include <csignal>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ServerConnection.h"

namespace mg::matchserver {

Poller::Poller(asio::io_context& io) : io_(io), ep_(::epoll_create1(EPOLL_CLOEXEC)), ready_(io) {
  if (ep_ < 0) throw std::runtime_error(std::string("cannot create an epoll set: ") + std::strerror(errno));
  ready_.assign(ep_);  // owns ep_ from here on
}

Poller::~Poller() = default;

void Poller::Start() {
  // The connections of this loop write with plain write(), the cheapest call for a socket:
  // blocked here, SIGPIPE cannot end the process when a peer has gone, the write fails with
  // EPIPE instead. The mask is this thread's; nothing else about signals changes.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Wait();
}

void Poller::Add(int fd, std::shared_ptr<ServerConnection> conn) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  ev.data.fd = fd;
  if (fd < 0 || ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    conn->Close(std::string("cannot watch the socket: ") + std::strerror(errno));
    return;
  }
  if (static_cast<std::size_t>(fd) >= byFd_.size()) byFd_.resize(static_cast<std::size_t>(fd) + 1);
  byFd_[static_cast<std::size_t>(fd)] = std::move(conn);
}

void Poller::Remove(int fd) {
  if (!Find(fd)) return;
  auto& slot = byFd_[static_cast<std::size_t>(fd)];
  if (inRound_) retired_.push_back(std::move(slot));
  slot.reset();
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
}

void Poller::WantWrite(int fd, bool on) {
  if (!Find(fd)) return;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (on ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
  ev.data.fd = fd;
  ::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
}

void Poller::Wait() {
  ready_.async_wait(asio::posix::stream_descriptor::wait_read, [this](const std::error_code& ec) {
    if (ec) return;  // the loop is stopping
    Serve();
  });
}

void Poller::Serve() {
  // A loop that keeps finding work serves the next round at once, without a trip through the
  // reactor; a few rounds at most, so posted work and timers wait no longer than that.
  for (int round = 0; round < kBusyRounds && Poll(); ++round) {
  }
  if (again_.empty()) return Wait();
  // Bytes are left that no report will announce: serve them once what is posted has run.
  asio::post(io_, [this, alive = std::weak_ptr<char>(alive_)] {
    if (!alive.expired()) Serve();
  });
}

bool Poller::Poll() {
  std::array<epoll_event, 256> evs;
  int n = ::epoll_wait(ep_, evs.data(), static_cast<int>(evs.size()), 0);
  if (n <= 0 && again_.empty()) return false;
  now_ = std::chrono::steady_clock::now();
  inRound_ = true;
  serving_.swap(again_);
  // Closed by an earlier event of this round: not found. A descriptor reused by a newer
  // connection gets one read that may find nothing, never a wrong connection's bytes.
  for (int fd : serving_)
    if (ServerConnection* conn = Find(fd); conn && conn->OnReadable()) again_.push_back(fd);
  serving_.clear();
  for (int i = 0; i < n; ++i) {
    int fd = evs[static_cast<std::size_t>(i)].data.fd;
    std::uint32_t what = evs[static_cast<std::size_t>(i)].events;
    // Closed or moved by an earlier event of this round: not found. Removed while it is
    // served, it stays alive in retired_ until the round is over.
    ServerConnection* conn = Find(fd);
    if (!conn) continue;
    bool hangup = (what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    if (((what & EPOLLIN) != 0 || hangup) && conn->OnReadable(hangup)) again_.push_back(fd);
    if ((what & EPOLLOUT) && Find(fd) == conn) conn->OnWritable();
  }
  inRound_ = false;
  if (roundEnd_) roundEnd_();  // holds its own references to what it flushes
  retired_.clear();
  return true;
}

}  // namespace mg::matchserver
