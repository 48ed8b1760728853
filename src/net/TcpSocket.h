#pragma once
// Internal: the one place the socket layer names asio types. Include from .cpp files only.
#include <asio.hpp>

namespace mg::net {

// An IPv4 TCP stream socket, shared by a PESocket and the session it creates.
class TcpSocket {
 public:
  explicit TcpSocket(asio::io_context& io) : sock(io) {}
  asio::ip::tcp::socket sock;
};

}  // namespace mg::net
