#include "net/ClientSession.h"

#include "net/NetSvcLink.h"
#include "net/PETool.h"

namespace mg {

void ClientSession::OnConnected() {
  net::PETool::LogMsg("服务器连接成功", net::LogLevel::None);
  // The frame sent before this connection was up goes out first, exactly once.
  if (link_) link_->Connected(shared_from_this(), generation_);
}

void ClientSession::OnReciveMsg(net::Bytes msg, net::CMD rspType) {
  if (link_) link_->AddNetpkg(std::move(msg), rspType, generation_);
}

void ClientSession::OnDisConnected() {
  net::PETool::LogMsg("服务器断开", net::LogLevel::None);
  if (link_) link_->Failed(generation_);
}

}  // namespace mg
