#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/ClientSession.h"
#include "net/GameMsg.h"
#include "net/NetSvcLink.h"
#include "net/PESocket.h"
#include "platform/core/Component.h"

namespace mg {

namespace net {
class NetThread;
}

// The match mode's network component: owns the client socket, sends complete frames, and
// dispatches received frames on the main thread, at most one per game frame, by command and
// reply code. Its network thread reaches it only through a NetSvcLink. A connection that fails
// or ends is reported to GameRoot::OnConnectionLost once its frames are dispatched; the service
// itself never reconnects on its own.
class NetSvc : public Component {
 public:
  using RspMsg = NetSvcLink::RspMsg;

  static Ref<NetSvc> Instance;
  // The one process-wide lock of the receive queue (held during each dispatch).
  static std::recursive_mutex& obj() { return NetSvcLink::obj(); }
  static constexpr std::int32_t Port = 8899;
  // Settings key of the server's IPv4 address, and its default.
  static constexpr const char* kServerIPKey = "matchServerIP";
  static constexpr const char* kDefaultServerIP = "127.0.0.1";
  // How long the last frames may take to leave when the service stops.
  static constexpr double kFlushSeconds = 1.0;

  // The address connected to: the "matchServerIP" setting, read by InitNet unless already set.
  std::string IP;
  // 8899 unless a launch overrides it (see GameRoot).
  std::int32_t port = Port;
  // How long a connect may take before it counts as failed (see PESocketBase).
  std::chrono::milliseconds connectTimeout = net::PESocketBase::kConnectTimeout;
  std::unique_ptr<net::PESocket<ClientSession, net::GameMsg>> client;

  NetSvc();
  ~NetSvc() override;

  // Makes this the service instance and starts a new connection, closing the one it replaces.
  void InitNet();
  // Sends one complete frame. Before the first connection is up, the first frame waits for it;
  // any later frame without a session is dropped ("网络连接失败") and a new connection started.
  // A frame written into a connection that has ended is dropped (logged "网络连接失败" once).
  void SendMsg(const net::Bytes& msg);
  // A new connection whose first frame is `first` (sent once it is up): how the matchmaking
  // window tries again after a failure.
  void Reconnect(const net::Bytes& first);
  // Queues a received frame as if the current connection had delivered it. Any thread.
  void AddNetpkg(net::Bytes bytes, net::CMD cmd);
  void ProcessMsg(const RspMsg& msg);

  // The body with the value of every member named "token" (any case, at any depth) replaced by
  // "***", for the log. Unreadable text is redacted by a plain scan.
  static std::string RedactTokens(std::string_view body);

  const std::shared_ptr<NetSvcLink>& link() const { return link_; }

 protected:
  void OnUpdate() override;
  void OnDestroy() override { Shutdown(); }

 private:
  void Shutdown();
  std::shared_ptr<NetSvcLink> link_ = std::make_shared<NetSvcLink>();
  std::unique_ptr<net::NetThread> thread_;
  bool logHooked_ = false;
  bool holdUsed_ = false;
  bool shutDown_ = false;
  bool lostLogged_ = false;
};

}  // namespace mg
