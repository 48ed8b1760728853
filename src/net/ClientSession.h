#pragma once
#include <memory>

#include "net/GameMsg.h"
#include "net/PESession.h"

namespace mg {

class NetSvcLink;

// The match connection's session: hands every received frame to the network service. It runs
// on the network thread and reaches the service only through its link, which outlives the
// service and stops delivering once the service is gone or has started another connection.
class ClientSession : public net::PESession<net::GameMsg> {
 public:
  ClientSession() = default;
  ClientSession(std::shared_ptr<NetSvcLink> link, int generation) : link_(std::move(link)), generation_(generation) {}

  void OnConnected() override;
  void OnReciveMsg(net::Bytes msg, net::CMD rspType) override;
  void OnDisConnected() override;

 private:
  std::shared_ptr<NetSvcLink> link_;
  int generation_ = 0;
};

}  // namespace mg
