/*
 * Connects a client socket with a time limit and, on success, gives the connection a session made
 * by the factory. StartAsClient posts the connect and its timer to the socket's executor,
 * ServerConnectCB settles the outcome, and Close ends whichever stage has been reached. Handlers
 * capture the shared State, not the PESocketBase, so they may outlive it. Limits, timeout and hook
 * are plain fields without a lock, so they must be set before StartAsClient.
 */
#include "net/PESocket.h"

#include <cstdio>
#include <mutex>

#include "net/NetThread.h"
#include "net/TcpSocket.h"

namespace mg::net {

struct PESocketBase::State {
  State(asio::io_context& io, SessionFactory f) : skt(std::make_shared<TcpSocket>(io)), factory(std::move(f)) {}

  std::shared_ptr<TcpSocket> skt;
  SessionFactory factory;
  PESessionBase::Limits limits;
  mutable std::mutex mutex;
  std::shared_ptr<PESessionBase> session;  // guarded by mutex
  bool closed = false;                     // loop thread only
  bool timedOut = false;                   // loop thread only
  std::chrono::milliseconds connectTimeout = PESocketBase::kConnectTimeout;
  std::function<void(const std::string&)> failed;
  std::unique_ptr<asio::steady_timer> timer;  // loop thread only

  void Fail(const std::string& why) {
    PETool::LogMsg(why, LogLevel::Error);
    if (failed) failed(why);
  }

  void ServerConnectCB(const std::error_code& ec) {
    if (timer) timer->cancel();
    // Tested before ec, because closing the socket on timeout also yields an error, and its text
    // would hide the real reason. A timeout of 1500 ms is reported as "1.5 s".
    if (timedOut) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "connect timed out after %g s",
                    std::chrono::duration<double>(connectTimeout).count());
      return Fail(buf);
    }
    if (ec) {
      // An abort caused by Close was asked for, so it is neither logged nor passed to the failed
      // hook.
      if (!(closed && ec == asio::error::operation_aborted)) Fail(ec.message());
      return;
    }
    try {
      auto s = factory();
      // The limits must be in place before StartRcvData, which starts the timer that reads them.
      // The session is published last, so other threads never get one whose socket is not yet set.
      s->SetLimits(limits);
      s->StartRcvData(skt, nullptr);
      std::lock_guard lock(mutex);
      session = std::move(s);
    } catch (const std::exception& e) {
      PETool::LogMsg(e.what(), LogLevel::Error);
    }
  }
};

PESocketBase::PESocketBase(NetThread& net, SessionFactory factory)
    : state_(std::make_shared<State>(net.context(), std::move(factory))) {
  std::error_code ec;
  state_->skt->sock.open(asio::ip::tcp::v4(), ec);
  if (ec) PETool::LogMsg(ec.message(), LogLevel::Error);
}

PESocketBase::~PESocketBase() = default;

void PESocketBase::StartAsClient(const std::string& ip, std::int32_t port) {
  std::error_code ec;
  // Accepts only dotted decimal: a host name such as "localhost" ends here with a log line,
  // without calling the failed hook.
  asio::ip::address_v4 addr = asio::ip::make_address_v4(ip, ec);
  if (ec) {
    PETool::LogMsg(ec.message(), LogLevel::Error);
    return;
  }
  // Checked before the cast to 16 bits, which would turn 65616 into port 80.
  if (port < 0 || port > 65535) {
    PETool::LogMsg("port " + std::to_string(port) + " is out of range", LogLevel::Error);
    return;
  }
  asio::ip::tcp::endpoint endpoint(addr, static_cast<std::uint16_t>(port));
  auto st = state_;
  asio::post(st->skt->sock.get_executor(), [st, endpoint] {
    st->skt->sock.async_connect(endpoint, [st](const std::error_code& e) { st->ServerConnectCB(e); });
    // The kernel's own limit is minutes: an address that never answers is given up sooner.
    if (st->connectTimeout.count() > 0) {
      st->timer = std::make_unique<asio::steady_timer>(st->skt->sock.get_executor());
      st->timer->expires_after(st->connectTimeout);
      st->timer->async_wait([st](const std::error_code& e) {
        // e is set when the timer was cancelled, as it is once the connect completes or Close
        // runs.
        if (e || st->closed) return;
        st->timedOut = true;
        std::error_code ignored;
        st->skt->sock.close(ignored);  // completes the connect with an error
      });
    }
    PETool::LogMsg("\nClient Start Success!\nConnecting To Server......", LogLevel::Info);
  });
}

void PESocketBase::SetSessionLimits(const PESessionBase::Limits& limits) { state_->limits = limits; }

void PESocketBase::SetConnectTimeout(std::chrono::milliseconds timeout) { state_->connectTimeout = timeout; }

void PESocketBase::SetFailedHook(std::function<void(const std::string&)> hook) { state_->failed = std::move(hook); }

void PESocketBase::Close() {
  auto st = state_;
  asio::dispatch(st->skt->sock.get_executor(), [st] {
    st->closed = true;
    if (st->timer) st->timer->cancel();
    std::shared_ptr<PESessionBase> s;
    {
      std::lock_guard lock(st->mutex);
      // Copied under the lock but cleared outside it, so the mutex is not held while the session
      // shuts down. Without a session, closing the socket aborts a pending connect.
      s = st->session;
    }
    if (s) {
      s->Clear();
    } else {
      std::error_code ignored;
      st->skt->sock.close(ignored);
    }
  });
}

std::shared_ptr<TcpSocket> PESocketBase::skt() const { return state_->skt; }

std::shared_ptr<PESessionBase> PESocketBase::SessionBase() const {
  std::lock_guard lock(state_->mutex);
  return state_->session;
}

}  // namespace mg::net
