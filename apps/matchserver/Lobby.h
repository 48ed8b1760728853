#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "UserDirectory.h"
#include "net/RspMatch.h"

namespace mg::net {
struct ReqMatch;
}  // namespace mg::net

namespace mg::matchserver {

struct ServerContext;
class ServerConnection;

// The lobby, on loop 0: players who sent ReqMatch wait in one queue and are paired in order of
// arrival (never with a session of their own token); a pair is told of each other (10021 with
// the other's RspMatch) and put in a room.
class Lobby {
 public:
  explicit Lobby(ServerContext& ctx) : ctx_(ctx) {}

  bool Match(ServerConnection& c, const net::ReqMatch& r, std::span<const std::uint8_t> body);
  // a and b meet in room `id`.
  void Pair(ServerConnection& a, ServerConnection& b, int id);
  // The RspMatch that describes u to its opponent.
  net::RspMatch Describe(const UserInfo& u, int roomId) const;
  int NextRoom() { return nextRoom_++; }
  void Unqueue(ServerConnection& c);
  // On the loop c is on: its queue place (lobby) or its room (the room's loop) goes.
  void Leave(ServerConnection& c, const std::string& why);
  // Connection `id` closed.
  void Forget(int id);
  void Clear() { waiting_.clear(); }

 private:
  ServerContext& ctx_;
  std::deque<int> waiting_;
  int nextRoom_ = 1;
};

}  // namespace mg::matchserver
