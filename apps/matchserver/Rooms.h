#pragma once
#include <asio.hpp>

#include <memory>
#include <string>
#include <vector>

#include "ServerConnection.h"
#include "net/Bytes.h"

namespace mg::net {
struct ReqFinalScore;
struct ReqGameOver;
}  // namespace mg::net

namespace mg::matchserver {

struct ServerContext;
struct Shard;

struct Room {
  ConnPtr a, b;  // b is empty when the opponent is the bot
  bool aHere = false, bHere = false;
  std::vector<net::Bytes> toA, toB;  // relays for a member still on its way to this loop
  int botScore = 0;
  std::unique_ptr<asio::steady_timer> botTimer;
  int scoreA = 0, scoreB = 0;          // the last score each member sent
  bool finalA = false, finalB = false;  // that score was its round's last
  // Cluster mode: a room whose other player sits on another node (incarnation `peer`, connection
  // peerConn there); a is the player here, b is empty; scoreB and finalB are the peer's.
  std::string peer;
  int peerConn = 0;
};

// A relayed score carries the score, the room and the final mark, not the sender's token.
net::Bytes ScoreRelay(int room, int score, bool final);

// The rooms: each lives on one loop, to which both its players move. A score is relayed to the
// other member (held for one still on its way); a game over or a leaving member closes the room,
// and a member left behind before both rounds were over is told that its opponent left.
class Rooms {
 public:
  // Cluster mode: the opponent of a room half on another node.
  struct Remote {
    std::string peer;
    int peerConn;  // no default member initializer: the struct is a default argument below
  };

  explicit Rooms(ServerContext& ctx) : ctx_(ctx) {}

  // The loop the next room lives on: each in turn.
  int NextRoomLoop();
  // Opens room `id` on loop `loop` for a and b (b empty: the bot, or the remote opponent); both
  // move there.
  void Open(int id, int loop, const ConnPtr& a, const ConnPtr& b, Remote remote = {{}, 0});
  // c arrived on loop s: it takes its place in its room, with the relays held for it.
  void Arrived(Shard& s, ServerConnection& c);
  void Score(ServerConnection& c, const net::ReqFinalScore& r);
  void GameOver(ServerConnection& c, const net::ReqGameOver& r);
  // leaver: the id of the member whose leaving closes the room (0: none). Unless both members
  // had finished their round, the other one is told that its opponent left, and the room's
  // result is logged.
  void Close(Shard& s, int roomId, const std::string& why, int leaver = 0);

 private:
  ServerContext& ctx_;
  int nextRoomLoop_ = 0;
};

}  // namespace mg::matchserver
