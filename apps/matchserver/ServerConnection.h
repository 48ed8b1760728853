#pragma once
#include <asio.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "UserDirectory.h"
#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/PEPkg.h"

namespace mg::matchserver {

class ServerConnection;

// What a connection reports to the server. Called on the server's loop thread.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual void OnFrame(ServerConnection& conn, net::CMD cmd, net::Bytes body) = 0;
  virtual void OnClosed(ServerConnection& conn, const std::string& reason) = 0;
};

// One client of the match server: cuts its stream into frames and writes frames whole, one
// write at a time. Everything runs on the loop thread of the socket's io_context.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  // A client that lets this much output pile up unread is dropped.
  static constexpr std::size_t kMaxPendingBytes = 4u << 20;

  ServerConnection(asio::ip::tcp::socket socket, int id, ConnectionHandler& handler);

  void Start();
  void Send(net::Bytes frame);
  // Closes the socket and reports OnClosed once.
  void Close(const std::string& reason);
  // Reads nothing more; closes once the frames already sent have been written.
  void CloseWhenSent(const std::string& reason);

  int id() const { return id_; }
  bool open() const { return !closed_; }

  // Match state, kept by the server.
  bool loggedIn = false;
  std::optional<std::string> token;
  UserInfo user;
  bool waiting = false;
  int roomId = -1;
  asio::steady_timer botTimer;

 private:
  void BeginRead();
  void WriteNext();

  asio::ip::tcp::socket socket_;
  int id_;
  ConnectionHandler& handler_;
  net::PEPkg pkg_{false};
  std::deque<net::Bytes> out_;
  std::size_t pending_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  bool closing_ = false;
  std::string closeReason_;
};

}  // namespace mg::matchserver
