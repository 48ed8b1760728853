#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ClusterLink.h"
#include "Rooms.h"

namespace mg::net {
struct ReqLogin;
}  // namespace mg::net

namespace mg::matchserver {

struct ServerContext;
struct Shard;
class ServerConnection;

// Cluster mode (--redis): the lobby's shared part lives in the cluster store (ClusterLink):
// logins, the queue and room ids go through it, on loop 0 as on one node; rooms with both
// players here relay as usual, rooms whose opponent is on another node relay through the store's
// channels. docs/wire-protocol.md describes the keys, channels and failures.
class ClusterMode {
 public:
  explicit ClusterMode(ServerContext& ctx);
  ~ClusterMode();
  ClusterMode(const ClusterMode&) = delete;
  ClusterMode& operator=(const ClusterMode&) = delete;

  // Joins the store at options.redis under options.nodeId (or one made of the host's name and
  // the match port).
  void Start();
  // The relays handed over go out, then the node leaves the store.
  void Stop();
  const ClusterLink& link() const { return *link_; }

  // In place of the lobby's own: a login, a match request, a closed connection.
  bool Login(ServerConnection& c, const net::ReqLogin& r);
  bool Match(ServerConnection& c);
  void Forget(int id);
  // On the room's loop: the half of a cross-node room is in place; relays come here from now on.
  void Opened(Shard& s, int id, const Rooms::Remote& remote);
  // A score from the player here of a cross-node room, for its opponent.
  void Relay(const Room& room, int roomId, int score, bool final);
  void Closed(int roomId, const Room& room, bool tell);

 private:
  struct Session {
    std::string token;  // asked for or held; released when the connection goes
    int serial = 0;     // the login under way: an older answer is ignored
    bool in = false;    // logged in
  };

  ConnPtr LobbyConn(int id);
  void Refuse(ServerConnection& c);
  void LoggedIn(int id, int serial, const ClusterLink::LoginResult& res);
  bool StillWaiting(const ConnPtr& c, int serial = -1);
  void Paired(int id, int serial, const ClusterLink::PairResult& res);
  void Matched(int id, int room, const std::string& peer, int peerConn, const std::string& desc);
  void OpenRemote(ServerConnection& c, int room, const std::string& peer, int peerConn, const std::string& desc);
  void BotWait(ServerConnection& c);
  void Scores(Shard& s, const std::vector<ClusterLink::Relay>& scores);
  void PeerLeft(Shard& s, int roomId, bool tell, const std::string& why);
  void Kick(Shard& s, int id);
  void Down(Shard& s);
  void Joined();

  ServerContext& ctx_;
  std::unique_ptr<ClusterLink> link_;
  std::unordered_map<int, Session> sessions_;  // loop 0
  int serial_ = 0;
};

}  // namespace mg::matchserver
