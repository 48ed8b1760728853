#include "ServerConnection.h"

#include <exception>

namespace mg::matchserver {

ServerConnection::ServerConnection(asio::ip::tcp::socket socket, int id, ConnectionHandler& handler)
    : botTimer(socket.get_executor()), socket_(std::move(socket)), id_(id), handler_(handler) {}

void ServerConnection::Start() { BeginRead(); }

void ServerConnection::BeginRead() {
  auto missing = pkg_.Missing();
  socket_.async_read_some(asio::buffer(missing.data(), missing.size()),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec == asio::error::eof) return self->Close("peer closed");
                            if (ec) return self->Close("receive failed: " + ec.message());
                            net::PEPkg::Step step;
                            try {
                              step = self->pkg_.Advance(n);
                            } catch (const std::exception& e) {
                              return self->Close(std::string("bad frame: ") + e.what());
                            }
                            switch (step) {
                              case net::PEPkg::Step::More: break;
                              case net::PEPkg::Step::Closed: return self->Close("empty frame");
                              case net::PEPkg::Step::Frame: {
                                if (self->closing_) break;
                                net::CMD cmd = self->pkg_.rspType;
                                self->handler_.OnFrame(*self, cmd, self->pkg_.TakeBody());
                                break;
                              }
                            }
                            if (!self->closed_) self->BeginRead();
                          });
}

void ServerConnection::Send(net::Bytes frame) {
  if (closed_) return;
  pending_ += frame.size();
  if (pending_ > kMaxPendingBytes) {
    Close("too slow: more than 4 MiB of replies unread");
    return;
  }
  out_.push_back(std::move(frame));
  if (!writing_) WriteNext();
}

void ServerConnection::CloseWhenSent(const std::string& reason) {
  closing_ = true;
  closeReason_ = reason;
  if (!writing_) Close(reason);
}

void ServerConnection::WriteNext() {
  if (out_.empty() || closed_) {
    writing_ = false;
    if (closing_ && !closed_) Close(closeReason_);
    return;
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(out_.front()),
                    [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) return self->Close("send failed: " + ec.message());
                      self->pending_ -= self->out_.front().size();
                      self->out_.pop_front();
                      self->WriteNext();
                    });
}

void ServerConnection::Close(const std::string& reason) {
  if (closed_) return;
  auto self = shared_from_this();  // the handler may drop its reference
  closed_ = true;
  botTimer.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  out_.clear();
  handler_.OnClosed(*this, reason);
}

}  // namespace mg::matchserver
