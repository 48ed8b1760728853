#include "net/PESocket.h"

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

  void ServerConnectCB(const std::error_code& ec) {
    if (ec) {
      if (!(closed && ec == asio::error::operation_aborted)) PETool::LogMsg(ec.message(), LogLevel::Error);
      return;
    }
    try {
      auto s = factory();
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
  asio::ip::address_v4 addr = asio::ip::make_address_v4(ip, ec);
  if (ec) {
    PETool::LogMsg(ec.message(), LogLevel::Error);
    return;
  }
  if (port < 0 || port > 65535) {
    PETool::LogMsg("port " + std::to_string(port) + " is out of range", LogLevel::Error);
    return;
  }
  asio::ip::tcp::endpoint endpoint(addr, static_cast<std::uint16_t>(port));
  auto st = state_;
  asio::post(st->skt->sock.get_executor(), [st, endpoint] {
    st->skt->sock.async_connect(endpoint, [st](const std::error_code& e) { st->ServerConnectCB(e); });
    PETool::LogMsg("\nClient Start Success!\nConnecting To Server......", LogLevel::Info);
  });
}

void PESocketBase::SetSessionLimits(const PESessionBase::Limits& limits) { state_->limits = limits; }

void PESocketBase::Close() {
  auto st = state_;
  asio::dispatch(st->skt->sock.get_executor(), [st] {
    st->closed = true;
    std::shared_ptr<PESessionBase> s;
    {
      std::lock_guard lock(st->mutex);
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
