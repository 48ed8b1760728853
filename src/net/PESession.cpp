#include "net/PESession.h"

#include <string>

#include "net/PETool.h"
#include "net/TcpSocket.h"

namespace mg::net {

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
      self->OnConnected();
      self->BeginRead();
    } catch (const std::exception& e) {
      PETool::LogMsg(std::string("StartRcvData:") + e.what(), LogLevel::Error);
    }
  });
}

void PESessionBase::BeginRead() {
  auto missing = pkg_.Missing();
  skt_->sock.async_read_some(asio::buffer(missing.data(), missing.size()),
                             [self = shared_from_this()](const std::error_code& ec, std::size_t count) {
                               self->OnRead(ec, count);
                             });
}

void PESessionBase::OnRead(const std::error_code& ec, std::size_t count) {
  const char* prefix = pkg_.ReadingHead() ? "RcvHeadError:" : "RcvBodyError:";
  if (ec == asio::error::eof || (!ec && count == 0)) {
    Disconnect();
    return;
  }
  if (ec) {
    // Our own Clear aborted the read: nothing to report.
    if (cleared_ && ec == asio::error::operation_aborted) return;
    PETool::LogMsg(prefix + ec.message(), LogLevel::Error);
    return;
  }
  try {
    switch (pkg_.Advance(count)) {
      case PEPkg::Step::More:
        BeginRead();
        return;
      case PEPkg::Step::Closed:
        Disconnect();
        return;
      case PEPkg::Step::Frame: {
        CMD cmd = pkg_.rspType;
        OnReciveMsg(pkg_.TakeBody(), cmd);
        BeginRead();
        return;
      }
    }
  } catch (const std::exception& e) {
    PETool::LogMsg(prefix + std::string(e.what()), LogLevel::Error);
  }
}

void PESessionBase::Disconnect() {
  OnDisConnected();
  DoClear();
}

void PESessionBase::Clear() {
  if (!skt_) return;  // never started: nothing to close
  asio::dispatch(skt_->sock.get_executor(), [self = shared_from_this()] { self->DoClear(); });
}

void PESessionBase::DoClear() {
  if (cleared_) return;
  cleared_ = true;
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
    auto waiters = std::move(sentWaiters_);
    sentWaiters_.clear();
    for (auto& w : waiters) w();
    return;
  }
  writing_ = true;
  const Bytes& front = sendQueue_.front();
  asio::async_write(skt_->sock, asio::buffer(front),
                    [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                      if (ec) PETool::LogMsg("SndMsgError:" + ec.message(), LogLevel::Error);
                      self->sendQueue_.pop_front();
                      self->WriteNext();
                    });
}

}  // namespace mg::net
