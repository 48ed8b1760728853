#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "net/PEMsg.h"
#include "net/PESession.h"
#include "net/PETool.h"

namespace mg::net {

class NetThread;
class TcpSocket;

// A client socket and the session its connection gets; the untyped part of PESocket.
class PESocketBase {
 public:
  using SessionFactory = std::function<std::shared_ptr<PESessionBase>()>;

  PESocketBase(NetThread& net, SessionFactory factory);
  // Leaves a live connection running (its session keeps delivering); Close() ends it.
  ~PESocketBase();
  PESocketBase(const PESocketBase&) = delete;
  PESocketBase& operator=(const PESocketBase&) = delete;

  // Starts connecting to a numeric IPv4 address. Failures are logged at Error, never thrown.
  void StartAsClient(const std::string& ip, std::int32_t port);
  // Configures PETool (see PETool::SetLog).
  static void SetLog(bool log, PETool::LogCallback logCB) { PETool::SetLog(log, std::move(logCB)); }

  // Limits for the session of the next connection (see PESessionBase::Limits). Before
  // StartAsClient.
  void SetSessionLimits(const PESessionBase::Limits& limits);

  // A connect that has not completed within this long is given up ("connect timed out after
  // 5 s", at Error). Before StartAsClient; zero: the platform's own limit.
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // Called on the network thread with the logged reason when the connect fails or times out
  // (not when Close() ends it). Before StartAsClient.
  void SetFailedHook(std::function<void(const std::string&)> hook);

  // Closes the socket (and clears the session if there is one). Any thread.
  void Close();

  std::shared_ptr<TcpSocket> skt() const;

 protected:
  std::shared_ptr<PESessionBase> SessionBase() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// S: the session type, default-constructible, derived from PESession<M>. M: the message type.
template <class S, class M>
class PESocket : public PESocketBase {
  static_assert(std::is_base_of_v<PESession<M>, S>, "the session type derives from PESession<M>");
  static_assert(std::is_default_constructible_v<S>, "the session type is default-constructible");

 public:
  explicit PESocket(NetThread& net) : PESocketBase(net, [] { return std::make_shared<S>(); }) {}
  // Sessions made by `make` (run on the network thread when a connection completes), for
  // sessions that need to know whom they deliver to.
  PESocket(NetThread& net, std::function<std::shared_ptr<S>()> make)
      : PESocketBase(net, [make = std::move(make)]() -> std::shared_ptr<PESessionBase> { return make(); }) {}

  // Empty until a connection completes. Safe from any thread.
  std::shared_ptr<S> session() const { return std::static_pointer_cast<S>(SessionBase()); }
};

}  // namespace mg::net
