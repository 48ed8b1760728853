/*
 * Joins the cluster link to the server's event loops. Callbacks from the link's threads hand their
 * work to a loop with ctx_.On, and the work there looks the connection or room up again by id,
 * because either may have gone in the meantime. Login and queue results are handled on loop 0
 * along with sessions_, while scores, leavings and the end of an incarnation are handled on the
 * loop that holds the room. A serial per login tells a late result from a current one. Start must
 * run before the other functions, since it creates the link they use.
 */
#include "ClusterMode.h"

#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Admission.h"
#include "Bot.h"
#include "Lobby.h"
#include "ServerContext.h"
#include "net/JsonFields.h"
#include "net/Protocol.h"
#include "net/ReqLogin.h"
#include "net/RspMatch.h"

namespace mg::matchserver {

ClusterMode::ClusterMode(ServerContext& ctx) : ctx_(ctx) {}

ClusterMode::~ClusterMode() = default;

void ClusterMode::Start() {
  const ServerOptions& options = ctx_.options;
  std::string node = options.nodeId;
  if (node.empty()) {
    // The host's name and the match port: unique on a machine, readable in the logs.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (char* p = host; *p; ++p)
      if (!ClusterLink::ValidNodeId(std::string_view(p, 1))) *p = '-';
    // At most 48 characters of the name, a colon and a port of up to five digits make 54, within
    // the 64 a node id may have.
    node = std::string(host).substr(0, 48) + ":" + std::to_string(ctx_.port);
    if (!ClusterLink::ValidNodeId(node)) node = "node:" + std::to_string(ctx_.port);
  }
  // The option must read "host:port"; the last colon divides it, and std::stoi throws if no number
  // follows.
  auto colon = options.redis.rfind(':');
  ClusterLink::Config config;
  config.host = options.redis.substr(0, colon);
  config.port = std::stoi(options.redis.substr(colon + 1));
  config.node = node;
  // With the floor of 0.3 seconds and six beats per lifetime, heartbeats come no closer together
  // than 0.05 seconds.
  config.ttl = std::max(0.3, options.nodeTtl);
  config.password = options.redisPassword;
  ClusterLink::Events ev;
  ev.matched = [this](int conn, int room, std::string peer, int peerConn, std::string desc) {
    ctx_.On(0, [=, this] { Matched(conn, room, peer, peerConn, desc); });
  };
  ev.scores = [this](int loop, std::vector<ClusterLink::Relay> scores) {
    ctx_.On(loop, [this, loop, scores = std::move(scores)] { Scores(ctx_.shard(loop), scores); });
  };
  ev.left = [this](int loop, int room, bool tell, std::string why) {
    ctx_.On(loop, [=, this] { PeerLeft(ctx_.shard(loop), room, tell, why); });
  };
  ev.kicked = [this](int conn) {
    // The connection may sit on any loop.
    for (std::size_t i = 0; i < ctx_.shards.size(); ++i)
      ctx_.On(static_cast<int>(i), [this, i, conn] { Kick(*ctx_.shards[i], conn); });
  };
  ev.down = [this] {
    for (std::size_t i = 0; i < ctx_.shards.size(); ++i)
      ctx_.On(static_cast<int>(i), [this, i] { Down(*ctx_.shards[i]); });
  };
  ev.joined = [this] { ctx_.On(0, [this] { Joined(); }); };
  std::vector<std::pair<std::string, std::string>> profiles;
  for (const auto& [token, u] : ctx_.users.entries()) {
    // LoggedIn reads these same three keys back, on whichever node the token logs in, so a change
    // here needs one there.
    nlohmann::json p = {{"userName", u.userName}, {"gender", u.gender}, {"avatar", u.avatar}};
    profiles.emplace_back(token, p.dump());
  }
  // link_ is set before the link starts, because the event handlers use it as soon as the node has
  // joined.
  link_ = std::make_unique<ClusterLink>(config, ctx_.log, std::move(ev));
  // Profiles replace those in the store only when a users file was given; otherwise they just fill
  // in tokens that have none.
  link_->Start(std::move(profiles), !options.usersFile.empty());
}

void ClusterMode::Stop() { link_->Stop(); }

// A connection on loop 0 that is not on its way elsewhere.
ConnPtr ClusterMode::LobbyConn(int id) {
  auto it = ctx_.LobbyLoop().conns.find(id);
  if (it == ctx_.LobbyLoop().conns.end() || !it->second->open() || it->second->moving()) return nullptr;
  return it->second;
}

void ClusterMode::Refuse(ServerConnection& c) {
  // Without a token, a later Forget or Login has nothing to release for this connection.
  sessions_[c.id()].token.clear();
  c.refused = true;
  ctx_.Log(c, ctx_.Who(c) + ": refused a login: the cluster store at " + link_->Where() + " cannot be reached");
  ctx_.SendCode(c, net::ReplyCode::kUnknownToken, "service unavailable", std::nullopt);
  c.CloseWhenSent("login refused: the cluster store cannot be reached");
}

// Returns true when the answer will come later through LoggedIn, false when the login has already
// been refused here.
bool ClusterMode::Login(ServerConnection& c, const net::ReqLogin& r) {
  Session& session = sessions_[c.id()];
  // Store jobs run in order of submission, so the old session is released before the new login is
  // tried, even if both use the same token.
  if (!session.token.empty()) link_->Release(session.token, c.id());
  session = {};
  // A new serial makes results of earlier logins stale: if a connection logs in as 7 and again as
  // 8, the result carrying 7 no longer matches and LoggedIn drops it.
  session.serial = ++serial_;
  c.loggedIn = false;
  if (!r.token) {
    // An unknown token: refused as on one node, later each time from an address that failed before.
    ctx_.admission->RefuseUnknown(c);
    return false;
  }
  if (!link_->Up()) {
    Refuse(c);
    return false;
  }
  // Kept before the store has answered, so that a connection closing meanwhile still has its token
  // released by Forget, after the login job.
  session.token = *r.token;
  link_->Login(*r.token, c.id(), [this, id = c.id(), serial = session.serial](ClusterLink::LoginResult res) {
    ctx_.On(0, [this, id, serial, res = std::move(res)] { LoggedIn(id, serial, res); });
  });
  return true;
}

void ClusterMode::LoggedIn(int id, int serial, const ClusterLink::LoginResult& res) {
  ConnPtr c = LobbyConn(id);
  auto session = sessions_.find(id);
  if (!c || session == sessions_.end() || session->second.serial != serial) return;
  if (res.status == ClusterLink::LoginStatus::Unreachable) return Refuse(*c);
  if (res.status == ClusterLink::LoginStatus::Unknown) {
    session->second.token.clear();
    return ctx_.admission->RefuseUnknown(*c);
  }
  UserInfo u;
  // Parsing without exceptions: a profile that is not valid JSON gives a value that is no object,
  // the fields keep their defaults, and connection 12 is then called "Player 12".
  nlohmann::json p = nlohmann::json::parse(res.profile, nullptr, false);
  if (p.is_object()) {
    if (auto m = p.find("userName"); m != p.end() && m->is_string()) u.userName = m->get<std::string>();
    if (auto m = p.find("gender"); m != p.end() && m->is_number_integer()) u.gender = m->get<int>();
    if (auto m = p.find("avatar"); m != p.end() && m->is_string()) u.avatar = m->get<std::string>();
  }
  if (u.userName.empty()) u.userName = "Player " + std::to_string(id);
  // Marks the session as confirmed by the store; Joined takes back just the sessions with this
  // mark.
  session->second.in = true;
  c->loggedIn = true;
  c->token = session->second.token;
  c->user = std::move(u);
  ctx_.Log(*c, ctx_.Who(*c) + " logged in");
  ctx_.SendCode(*c, net::ReplyCode::kLoginOk, "login ok", std::nullopt);
}

void ClusterMode::Forget(int id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  if (!it->second.token.empty()) link_->Release(it->second.token, id);
  sessions_.erase(it);
}

bool ClusterMode::Match(ServerConnection& c) {
  // Set before the store answers, since a match may arrive first and StillWaiting must hold by
  // then. It also stays set when the store is unreachable, which lets Joined queue the player
  // again.
  c.waiting = true;
  int id = c.id();
  int serial = sessions_[id].serial;
  link_->Enqueue(*c.token, id, ctx_.lobby->Describe(c.user, 0).ToJsonText(), [this, id, serial](ClusterLink::PairResult res) {
    ctx_.On(0, [this, id, serial, res = std::move(res)] { Paired(id, serial, res); });
  });
  return true;
}

// c waits (for a paired player, so long as its login is the same one).
bool ClusterMode::StillWaiting(const ConnPtr& c, int serial) {
  // A negative serial skips the comparison, for callers that know the connection but not which of
  // its logins was queued.
  if (!c || !c->waiting || !c->loggedIn) return false;
  auto s = sessions_.find(c->id());
  return s != sessions_.end() && (serial < 0 || s->second.serial == serial);
}

void ClusterMode::Paired(int id, int serial, const ClusterLink::PairResult& res) {
  ConnPtr c = LobbyConn(id);
  bool here = StillWaiting(c, serial);
  switch (res.status) {
    case ClusterLink::PairStatus::Unreachable:
      // It stays waiting here and is queued again when the store is back.
      if (here) ctx_.Log(*c, ctx_.Who(*c) + ": not queued: the cluster store at " + link_->Where() + " cannot be reached");
      return;
    case ClusterLink::PairStatus::NotLive: return;  // its token logged in elsewhere; it is being told
    case ClusterLink::PairStatus::Queued:
      if (here) {
        ctx_.Log(*c, ctx_.Who(*c) + " waits for an opponent");
        // The bot timer starts once the store holds the queue place, because TakeForBot takes the
        // player out of that queue.
        BotWait(*c);
      }
      return;
    case ClusterLink::PairStatus::Paired: break;
  }
  if (res.local) {
    ConnPtr o = LobbyConn(res.peerConn);
    bool otherHere = StillWaiting(o);
    // Both players must still be waiting here. If one has gone, the room id is given back and the
    // one who remains is queued again for a new opponent.
    if (here && otherHere) return ctx_.lobby->Pair(*o, *c, res.room);
    link_->CloseRoom(res.room);
    if (here) Match(*c);
    if (otherHere) Match(*o);
    return;
  }
  // The other node has been told of the match and may have opened the room, so its player must
  // hear that this one left.
  if (!here) {
    link_->SendLeft(res.peer, res.peerConn, res.room, true);
    link_->CloseRoom(res.room);
    return;
  }
  OpenRemote(*c, res.room, res.peer, res.peerConn, res.peerDesc);
}

// Another node paired a player waiting here.
void ClusterMode::Matched(int id, int room, const std::string& peer, int peerConn, const std::string& desc) {
  ConnPtr c = LobbyConn(id);
  // The pairing node counts on this player, so a leaving is sent back in place of a room. The
  // event has no serial, so any login still waiting on this connection will do.
  if (!StillWaiting(c)) return link_->SendLeft(peer, peerConn, room, true);
  OpenRemote(*c, room, peer, peerConn, desc);
}

void ClusterMode::OpenRemote(ServerConnection& c, int room, const std::string& peer, int peerConn,
                             const std::string& desc) {
  net::RspMatch m;
  // A description that cannot be parsed does not cost the player the match; the opponent is just
  // shown as "?".
  try {
    m = net::RspMatch::Parse(desc, net::Members::Every);
  } catch (const net::RecordError&) {
    m.userName = "?";
  }
  // The description was written at queueing time, before there was a room, so its room id is
  // replaced here.
  m.roomId = room;
  ctx_.Log(c, "room " + std::to_string(room) + ": " + ctx_.Who(c) + " against " + m.userName.value_or("?") +
                  " on node " + peer.substr(0, peer.rfind('~')));
  // Sent before the room opens, so that the player learns of the match ahead of any score the room
  // passes on.
  ctx_.SendCode(c, net::ReplyCode::kMatched, "match ok", m.ToJsonText());
  ctx_.rooms->Open(room, ctx_.rooms->NextRoomLoop(), c.shared_from_this(), nullptr, Rooms::Remote{peer, peerConn});
}

void ClusterMode::Opened(Shard& s, int id, const Rooms::Remote& remote) {
  Room& r = s.rooms[id];
  // The peer must be in place before the early relays are replayed, since Scores and PeerLeft skip
  // a room without one.
  r.peer = remote.peer;
  r.peerConn = remote.peerConn;
  ctx_.Changed();
  ClusterLink::Early early = link_->Track(id, s.index, remote.peer);
  // Early scores go first, because PeerLeft closes the room. Relays arriving after Track are
  // handed to this same loop and so follow the early ones.
  Scores(s, early.scores);
  if (early.left) PeerLeft(s, id, early.tell, "the opponent left");
}

void ClusterMode::BotWait(ServerConnection& c) {
  if (ctx_.options.botAfter <= 0) return;
  // Replacing an earlier timer cancels its wait, and the handler then returns on the error code.
  c.botWait = std::make_unique<asio::steady_timer>(ctx_.LobbyLoop().ctx());
  c.botWait->expires_after(Span(ctx_.options.botAfter));
  c.botWait->async_wait([this, id = c.id()](const std::error_code& ec) {
    if (ec || ctx_.stopping || !StillWaiting(LobbyConn(id))) return;
    // The store decides between a bot and an opponent: a player already being paired comes back as
    // room 0, so it cannot end up in both.
    link_->TakeForBot(id, [this, id](int room) {
      ctx_.On(0, [this, id, room] {
        if (room <= 0) return;  // it is being paired, or the store is away
        ConnPtr w = LobbyConn(id);
        // The player left or was matched while the store answered, so the room id just handed out
        // is given back.
        if (!StillWaiting(w)) return link_->CloseRoom(room);
        ctx_.lobby->Unqueue(*w);
        ctx_.bot->Pair(*w, room);
      });
    });
  });
}

void ClusterMode::Scores(Shard& s, const std::vector<ClusterLink::Relay>& scores) {
  for (const auto& sc : scores) {
    auto it = s.rooms.find(sc.room);
    // Skips a score whose room has closed, whose opponent has already left, or which is meant for
    // another connection.
    if (it == s.rooms.end() || it->second.peer.empty() || it->second.a->id() != sc.conn) continue;
    Room& room = it->second;
    // Each relay carries the full score, not a difference, so the latest one replaces what was
    // there. The final flag is set once and a later relay does not clear it.
    room.scoreB = sc.score;
    if (sc.final) room.finalB = true;
    net::Bytes frame = ScoreRelay(sc.room, sc.score, sc.final);
    if (room.aHere) {
      ctx_.SendFrame(*room.a, std::move(frame));
    } else {
      // The player's connection is not on this loop yet, so frames are kept in the order they
      // came.
      room.toA.push_back(std::move(frame));
    }
  }
}

void ClusterMode::Relay(const Room& room, int roomId, int score, bool final) {
  link_->SendScore(room.peer, room.peerConn, roomId, score, final);
}

// The opponent of a cross-node room is gone (left, or its node): the player here is told.
void ClusterMode::PeerLeft(Shard& s, int roomId, bool tell, const std::string& why) {
  auto it = s.rooms.find(roomId);
  if (it == s.rooms.end() || it->second.peer.empty()) return;
  Room& r = it->second;
  r.peer.clear();  // nothing to tell back
  // As in a room on one node: no word once both rounds are over.
  if (tell && r.aHere && !(r.finalA && r.finalB))
    ctx_.SendCode(*r.a, net::ReplyCode::kOpponentLeft, "opponent left", std::nullopt);
  ctx_.rooms->Close(s, roomId, why);
}

// Rooms with a bot or with both players on this node have no peer; for them there is just the
// store's room to close.
void ClusterMode::Closed(int roomId, const Room& room, bool tell) {
  if (!room.peer.empty()) {
    // Untracked first, so that relays still arriving are no longer routed to a room that is
    // closing.
    link_->Untrack(roomId);
    link_->SendLeft(room.peer, room.peerConn, roomId, tell);
  }
  link_->CloseRoom(roomId);
}

// Runs on each loop for one id; loops that do not hold the connection return at the lookup.
void ClusterMode::Kick(Shard& s, int id) {
  auto it = s.conns.find(id);
  if (it == s.conns.end() || !it->second->loggedIn || !it->second->open()) return;
  ServerConnection& c = *it->second;
  ctx_.Log(c, ctx_.Who(c) + ": logged in elsewhere");
  ctx_.SendCode(c, net::ReplyCode::kUnknownToken, "logged in elsewhere", std::nullopt);
  c.CloseWhenSent("its token logged in elsewhere");
}

// The node's incarnation ended: its cross-node rooms cannot relay any more.
void ClusterMode::Down(Shard& s) {
  // The ids are collected first because PeerLeft closes rooms, which could upset a walk over
  // s.rooms.
  std::vector<int> remote;
  for (const auto& [id, r] : s.rooms)
    if (!r.peer.empty()) remote.push_back(id);
  for (int id : remote) PeerLeft(s, id, true, "the cluster store cannot be reached");
}

// A new incarnation: the sessions held here are taken back and the waiting players queued again.
void ClusterMode::Joined() {
  for (const auto& [id, session] : sessions_) {
    // A login still waiting for its answer is not taken back here; LoggedIn settles it.
    if (!session.in || session.token.empty()) continue;
    link_->Reclaim(session.token, id, [this, id = id](bool kept) {
      // Another login took the token while this node was away, so that one stands and the
      // connection here is ended, on whichever loop it sits.
      if (kept) return;
      for (std::size_t i = 0; i < ctx_.shards.size(); ++i)
        ctx_.On(static_cast<int>(i), [this, i, id] { Kick(*ctx_.shards[i], id); });
    });
  }
  // Queued after the sessions are taken back: jobs run in order, so each Reclaim is done before
  // the Enqueue that relies on a live session.
  for (auto& [id, c] : ctx_.LobbyLoop().conns)
    if (StillWaiting(c) && c->open() && !c->moving()) Match(*c);
}

}  // namespace mg::matchserver
