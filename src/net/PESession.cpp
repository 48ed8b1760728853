/*
 * Runs one TCP session as three chains of asynchronous steps on its socket's executor: reads that
 * feed pkg_ and hand finished frames to OnReciveMsg, writes that drain sendQueue_, and a timer
 * that enforces the limits. StartRcvData begins the reads and the timer, while SendMsg, WhenSent
 * and Clear pass their work to the executor, so the shared state needs no lock. Pending handlers
 * hold a shared_ptr that keeps the session alive. Peer close, errors, limits and Clear all end in
 * DoClear, which acts once.
 */
#include "net/PESession.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "net/PETool.h"
#include "net/TcpSocket.h"

namespace mg::net {

struct PESessionBase::Watchdog {
  explicit Watchdog(asio::any_io_executor ex) : timer(ex) {}
  asio::steady_timer timer;
};

PESessionBase::PESessionBase() = default;
PESessionBase::~PESessionBase() = default;

void PESessionBase::OnConnected() { PETool::LogMsg("New Seesion Connected.", LogLevel::Info); }

void PESessionBase::OnReciveMsg(Bytes, CMD) { PETool::LogMsg("Receive Network Message.", LogLevel::Info); }

void PESessionBase::OnDisConnected() { PETool::LogMsg("Session Disconnected.", LogLevel::Info); }

void PESessionBase::StartRcvData(std::shared_ptr<TcpSocket> skt, std::function<void()> closeCB) {
  if (!skt) {
    PETool::LogMsg("StartRcvData:no socket", LogLevel::Error);
    return;
  }
  // Set before the session is shared: SendMsg and Clear read skt_ from other threads.
  skt_ = std::move(skt);
  closeCB_ = std::move(closeCB);
  asio::dispatch(skt_->sock.get_executor(), [self = shared_from_this()] {
    try {
      // Watch measures idle time from lastByte_, so it needs a value before the first byte.
      // OnConnected precedes the first read, so no message can arrive ahead of it.
      self->lastByte_ = std::chrono::steady_clock::now();
      self->OnConnected();
      self->BeginRead();
      self->Watch();
    } catch (const std::exception& e) {
      PETool::LogMsg(std::string("StartRcvData:") + e.what(), LogLevel::Error);
    }
  });
}

// Checks the limits a few times per shortest limit, on the socket's thread.
void PESessionBase::Watch() {
  using namespace std::chrono;
  milliseconds shortest = limits_.frameTimeout;
  if (limits_.idleTimeout.count() > 0 && (shortest.count() <= 0 || limits_.idleTimeout < shortest)) {
    shortest = limits_.idleTimeout;
  }
  if (shortest.count() <= 0 || cleared_) return;
  if (!watchdog_) watchdog_ = std::make_shared<Watchdog>(skt_->sock.get_executor());
  // With the default limits the shortest is 10000 ms, a quarter is 2500 and the cap makes it 1000.
  // A 200 ms limit gives ticks of 50 ms, so an overrun is noticed about one tick late at worst.
  watchdog_->timer.expires_after(std::clamp(shortest / 4, milliseconds(1), milliseconds(1000)));
  watchdog_->timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec || self->cleared_) return;
    auto now = steady_clock::now();
    const Limits& l = self->limits_;
    const char* prefix = self->pkg_.ReadingHead() ? "RcvHeadError:" : "RcvBodyError:";
    auto secs = [](milliseconds d) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", duration<double>(d).count());
      return std::string(buf);
    };
    if (self->frameStart_ && l.frameTimeout.count() > 0 && now - *self->frameStart_ > l.frameTimeout) {
      PETool::LogMsg(prefix + ("frame not finished within " + secs(l.frameTimeout) + " s"), LogLevel::Error);
      return self->Disconnect();
    }
    if (l.idleTimeout.count() > 0 && now - self->lastByte_ > l.idleTimeout) {
      PETool::LogMsg(prefix + ("nothing received for " + secs(l.idleTimeout) + " s"), LogLevel::Error);
      return self->Disconnect();
    }
    self->Watch();
  });
}

void PESessionBase::BeginRead() {
  // The buffer belongs to pkg_, which the captured self keeps alive during the read. It must not
  // be empty, since OnRead takes a count of zero as a peer close.
  auto missing = pkg_.Missing();
  skt_->sock.async_read_some(asio::buffer(missing.data(), missing.size()),
                             [self = shared_from_this()](const std::error_code& ec, std::size_t count) {
                               self->OnRead(ec, count);
                             });
}

void PESessionBase::OnRead(const std::error_code& ec, std::size_t count) {
  // Chosen before Advance, which can move pkg_ from head to body, so an error names the part that
  // was being read.
  const char* prefix = pkg_.ReadingHead() ? "RcvHeadError:" : "RcvBodyError:";
  if (ec == asio::error::eof || (!ec && count == 0)) {
    Disconnect();
    return;
  }
  if (ec) {
    // Our own Clear aborted the read: nothing to report.
    if (cleared_ && ec == asio::error::operation_aborted) return;
    // A reset or any other broken stream ends the session as a peer close does.
    PETool::LogMsg(prefix + ec.message(), LogLevel::Error);
    Disconnect();
    return;
  }
  lastByte_ = std::chrono::steady_clock::now();
  OnBytesRead(count);
  try {
    PEPkg::Step step = pkg_.Advance(count);
    if (pkg_.InFrame()) {
      // Only the first read of a frame sets the start: a peer that trickles bytes renews lastByte_
      // but not the frame's deadline.
      if (!frameStart_) frameStart_ = lastByte_;
    } else {
      frameStart_.reset();
    }
    switch (step) {
      case PEPkg::Step::More:
        BeginRead();
        return;
      case PEPkg::Step::Closed:
        Disconnect();
        return;
      case PEPkg::Step::Frame: {
        // Copied before TakeBody, so the command does not depend on what that call leaves in pkg_.
        CMD cmd = pkg_.rspType;
        frameStart_.reset();
        OnReciveMsg(pkg_.TakeBody(), cmd);
        BeginRead();
        return;
      }
    }
  } catch (const std::exception& e) {
    // A length no frame can have: the stream cannot be followed any further.
    PETool::LogMsg(prefix + std::string(e.what()), LogLevel::Error);
    Disconnect();
  }
}

void PESessionBase::Disconnect() {
  if (cleared_) return;
  // Clear goes straight to DoClear, so this hook reports only endings the session itself detected.
  OnDisConnected();
  DoClear();
}

void PESessionBase::Clear() {
  if (!skt_) return;  // never started: nothing to close
  asio::dispatch(skt_->sock.get_executor(), [self = shared_from_this()] { self->DoClear(); });
}

void PESessionBase::DoClear() {
  if (cleared_) return;
  // Set before closeCB_ runs, so a callback that calls Clear again finds nothing left to do. The
  // callback still sees an open socket, though closed() is already true.
  cleared_ = true;
  closed_ = true;
  if (watchdog_) watchdog_->timer.cancel();
  if (closeCB_) closeCB_();
  std::error_code ignored;
  skt_->sock.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  skt_->sock.close(ignored);
}

void PESessionBase::SendMsg(Bytes data) {
  if (!skt_) {
    PETool::LogMsg("SndMsgError:session has no socket", LogLevel::Error);
    return;
  }
  asio::post(skt_->sock.get_executor(), [self = shared_from_this(), data = std::move(data)]() mutable {
    self->sendQueue_.push_back(std::move(data));
    if (!self->writing_) self->WriteNext();
  });
}

void PESessionBase::WhenSent(std::function<void()> done) {
  if (!skt_) {
    done();
    return;
  }
  asio::post(skt_->sock.get_executor(), [self = shared_from_this(), done = std::move(done)]() mutable {
    if (!self->writing_) {
      done();
    } else {
      self->sentWaiters_.push_back(std::move(done));
    }
  });
}

void PESessionBase::WriteNext() {
  if (sendQueue_.empty()) {
    writing_ = false;
    // Waiters run only when the queue is empty: with A queued, then a waiter, then B before A is
    // written, the waiter runs after B.
    auto waiters = std::move(sentWaiters_);
    sentWaiters_.clear();
    for (auto& w : waiters) w();
    return;
  }
  writing_ = true;
  // async_write does not copy the frame, so it stays at the front until written; push_back on a
  // deque leaves references to its elements valid.
  const Bytes& front = sendQueue_.front();
  asio::async_write(skt_->sock, asio::buffer(front),
                    [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                      if (ec) PETool::LogMsg("SndMsgError:" + ec.message(), LogLevel::Error);
                      // A failed frame is dropped too, so the queue still drains and the waiters
                      // get their call.
                      self->sendQueue_.pop_front();
                      self->WriteNext();
                    });
}

}  // namespace mg::net
