#include "ServerConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "Poller.h"

namespace mg::matchserver {

ServerConnection::ServerConnection(int fd, std::string address, int id, int loop, ConnectionHandler& handler,
                                   std::size_t maxPendingBytes, LogLimiter limiter)
    : fd_(fd),
      loop_(loop),
      handler_(handler),
      maxPending_(maxPendingBytes),
      logLimit(limiter),
      id_(id),
      address_(std::move(address)) {
  connectedAt_ = lastByte_ = Clock::now();
}

ServerConnection::~ServerConnection() {
  if (fd_ >= 0) ::close(fd_);  // a connection dropped on its way between loops
}

std::size_t ServerConnection::BufferedBytes() const {
  std::size_t n = pkg_.BufferedBytes() + out_.capacity() + carryBytes_.capacity();
  if (carryFrame_) n += carryFrame_->second.capacity();
  return n;
}

void ServerConnection::Start(Poller& poller) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  poller_ = &poller;
  poller.Add(fd_, shared_from_this());
}

bool ServerConnection::OnReadable(bool hangup) {
  // A connection on its way reads nothing here; the loop it moves to hears of what is waiting
  // when it starts watching the socket.
  if (hangup) peerGone_ = true;
  for (;;) {
    if (closed_ || moveTarget_) return false;
    std::span<std::uint8_t> in = poller_->ReadBuffer();
    // read(), not recv(): the lighter path through the kernel for a socket.
    ssize_t n = ::read(fd_, in.data(), in.size());
    int err = n < 0 ? errno : 0;
    bool full = n > 0 && static_cast<std::size_t>(n) == in.size();
    if (n == 0 || (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR)) {
      if (closing_) {
        Close(closeReason_);
      } else {
        Close(n == 0 ? std::string("peer closed") : std::string("receive failed: ") + std::strerror(err));
      }
      return false;
    }
    if (n < 0) {
      if (err == EINTR) return true;
      return false;  // nothing more for now
    }
    if (!closing_) {
      // Whatever comes while closing is dropped; a peer that closes ends it at once.
      lastByte_ = poller_->Now();
      if (!Consume(in.first(static_cast<std::size_t>(n)))) return false;
    }
    if (full) return !closed_ && !moveTarget_;
    // The peer has hung up (the last bytes and the close came in one report, or the close came
    // in the middle of a frame, or it shut down its side only): the edge-triggered set will not
    // report the socket again, so the end of the stream is read now.
    if (!peerGone_) return false;
  }
}

bool ServerConnection::Consume(std::span<const std::uint8_t> bytes) {
  // A handler may drop the server's references; the caller keeps this alive (the Poller until
  // its round ends, an arrival by the reference it was posted with).
  net::PEPkg::Fed fed;
  handling_ = true;
  try {
    fed = pkg_.Feed(bytes, [this](net::CMD cmd, std::span<const std::uint8_t> body) {
      return handler_.OnFrame(*this, cmd, body) && !closed_ && !closing_;
    });
  } catch (const std::exception& e) {
    handling_ = false;
    Close(std::string("bad frame: ") + e.what());
    return false;
  }
  handling_ = false;
  if (closed_) return false;
  if (fed.step == net::PEPkg::Step::Closed) {
    Close("empty frame");
    return false;
  }
  if (pkg_.InFrame() != frameStart_.has_value()) {
    if (frameStart_) {
      frameStart_.reset();
    } else {
      frameStart_ = lastByte_;
    }
    handler_.OnFrameUnderWay(*this);
  }
  if (moveTarget_) {
    carryBytes_.insert(carryBytes_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(fed.used), bytes.end());
    TryHop();
    return false;
  }
  return true;
}

bool ServerConnection::Send(net::Bytes frame) {
  if (closed_) return false;
  std::size_t pending = out_.size() - outFront_ + frame.size();
  if (pending > maxPending_) {
    Close("too slow: more than " +
          (maxPending_ % (1u << 20) == 0 ? std::to_string(maxPending_ >> 20) + " MiB"
                                         : std::to_string(maxPending_) + " bytes") +
          " of replies unread");
    return false;
  }
  if (out_.empty()) {
    out_.swap(frame);  // the usual single reply of a round: no copy
  } else {
    if (outFront_ > out_.size() / 2) {
      // Mostly written: drop the written part before the queue grows further.
      out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outFront_));
      outFront_ = 0;
    }
    out_.insert(out_.end(), frame.begin(), frame.end());
  }
  if (!wantWrite_ && !flushQueued_ && !hopping_) {
    flushQueued_ = true;
    handler_.OnWantsFlush(*this);
  }
  return true;
}

void ServerConnection::Flush() {
  flushQueued_ = false;
  if (closed_ || hopping_) return;
  while (outFront_ < out_.size()) {
    // write() is the cheapest call for a socket; the loop's thread has SIGPIPE blocked
    // (Poller::Start), so a peer that has gone gives EPIPE.
    ssize_t n = ::write(fd_, out_.data() + outFront_, out_.size() - outFront_);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Close(std::string("send failed: ") + std::strerror(errno));
    }
    outFront_ += static_cast<std::size_t>(n);
  }
  bool want = outFront_ < out_.size();
  if (!want) {
    // Released rather than kept: a burst of replies leaves no memory behind, and the next
    // single reply takes over the buffer of its own frame anyway.
    out_ = net::Bytes();
    outFront_ = 0;
  }
  if (closing_ && !want) return Close(closeReason_);
  if (want != wantWrite_) {
    wantWrite_ = want;
    poller_->WantWrite(fd_, want);
  }
  if (moveTarget_) TryHop();
}

void ServerConnection::CloseWhenSent(const std::string& reason) {
  if (closed_ || closing_) return;
  closing_ = true;
  closeReason_ = reason;
  if (!flushQueued_ && out_.empty()) Close(reason);
}

void ServerConnection::Carry(net::CMD cmd, std::span<const std::uint8_t> body) {
  carryFrame_.emplace(cmd, net::Bytes(body.begin(), body.end()));
}

void ServerConnection::MoveTo(Poller& target, int loop) {
  if (closed_ || moveTarget_) return;
  moveTarget_ = &target;
  moveLoop_ = loop;
  TryHop();
}

void ServerConnection::TryHop() {
  if (closed_ || handling_ || hopping_ || flushQueued_ || !moveTarget_) return;
  hopping_ = true;
  botWait.reset();  // bound to this loop
  handler_.OnDeparting(*this);
  poller_->Remove(fd_);
  wantWrite_ = false;  // unsent frames go along and are written from the new loop
  poller_ = nullptr;
  Poller& target = *moveTarget_;
  asio::post(target.io(), [self = shared_from_this(), &target] { self->Arrive(target); });
}

void ServerConnection::Arrive(Poller& target) {
  loop_ = moveLoop_;
  moveTarget_ = nullptr;
  hopping_ = false;
  poller_ = &target;
  handler_.OnArrived(*this);
  if (closed_) return;
  target.Add(fd_, shared_from_this());
  if (closed_) return;
  if (!out_.empty() && !flushQueued_) {
    flushQueued_ = true;
    handler_.OnWantsFlush(*this);
  }
  if (carryFrame_) {
    auto [cmd, body] = std::move(*carryFrame_);
    carryFrame_.reset();
    handling_ = true;
    handler_.OnFrame(*this, cmd, body);
    handling_ = false;
    if (closed_) return;
    if (moveTarget_) return TryHop();
  }
  net::Bytes rest = std::move(carryBytes_);
  carryBytes_.clear();
  if (!rest.empty()) Consume(rest);
}

void ServerConnection::Close(const std::string& reason) {
  if (closed_) return;
  auto self = shared_from_this();  // the handler may drop its reference
  closed_ = true;
  botWait.reset();
  loginDelay.reset();
  if (fd_ >= 0) {
    if (poller_ && !hopping_) poller_->Remove(fd_);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  out_ = net::Bytes();
  outFront_ = 0;
  handler_.OnClosed(*this, reason);
}

}  // namespace mg::matchserver
