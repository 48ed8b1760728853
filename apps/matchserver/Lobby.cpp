/*
 * Queues and pairs players on loop 0. Match takes the first usable player off waiting_, or queues
 * the caller and lets the bot wait on it. Pair tells both sides and opens the room, which may lie
 * on another loop. Leave and Forget take a player out again, by connection or by id alone.
 */
#include "Lobby.h"

#include <algorithm>

#include "Admission.h"
#include "Bot.h"
#include "ClusterMode.h"
#include "ServerContext.h"
#include "net/Protocol.h"
#include "net/ReqMatch.h"

namespace mg::matchserver {

// False means that c is moving to another loop, so the caller must stop reading its frames here.
bool Lobby::Match(ServerConnection& c, const net::ReqMatch& r, std::span<const std::uint8_t> body) {
  if (!ctx_.admission->Admits(c, "ReqMatch", r.token)) return true;
  if (c.waiting) return true;  // already queued; a repeated request changes nothing
  if (c.roomId >= 0) ctx_.rooms->Close(ctx_.shard(c.loop()), c.roomId, "a player asked for a new match", c.id());
  // waiting_ belongs to loop 0, so the raw body goes there; the old room had to be closed first,
  // on this loop.
  if (c.loop() != 0) return ctx_.ToLobby(c, net::CMD::ReqMatch, body);
  if (ctx_.cluster) return ctx_.cluster->Match(c);  // cluster mode
  Shard& lobby = ctx_.LobbyLoop();
  // Entries that fail the checks are dropped for good: with 4 closed and 7 waiting, 4 is discarded
  // and 7 is paired.
  while (!waiting_.empty()) {
    int other = waiting_.front();
    waiting_.pop_front();
    auto it = lobby.conns.find(other);
    // Never against himself: an older session of the same token is on its way out.
    if (it != lobby.conns.end() && it->second->open() && it->second->waiting && !it->second->superseded &&
        it->second->token != c.token) {
      Pair(*it->second, c, nextRoom_++);
      return !c.moving();
    }
  }
  c.waiting = true;
  waiting_.push_back(c.id());
  ctx_.Log(c, ctx_.Who(c) + " waits for an opponent");
  ctx_.bot->Wait(c);
  return true;
}

// Both replies are sent before Open, which gets shared pointers that keep the connections alive.
void Lobby::Pair(ServerConnection& a, ServerConnection& b, int id) {
  int loop = ctx_.rooms->NextRoomLoop();
  ctx_.Log(a, "room " + std::to_string(id) + ": " + ctx_.Who(a) + " against " + ctx_.Who(b));
  ctx_.SendCode(a, net::ReplyCode::kMatched, "match ok", Describe(b.user, id).ToJsonText());
  ctx_.SendCode(b, net::ReplyCode::kMatched, "match ok", Describe(a.user, id).ToJsonText());
  ctx_.rooms->Open(id, loop, a.shared_from_this(), b.shared_from_this());
}

net::RspMatch Lobby::Describe(const UserInfo& u, int roomId) const {
  net::RspMatch m;
  m.roomId = roomId;
  m.gender = u.gender;
  m.userName = u.userName;
  // An empty avatar falls back by gender, a bare name such as "a.png" becomes a URL of this
  // server, and a full URL stays as it is.
  if (u.avatar.empty())
    m.avatar = ctx_.Url(u.gender == 1 ? "male" : "female");
  else
    m.avatar = u.avatar.find("://") == std::string::npos ? ctx_.Url(u.avatar) : u.avatar;
  return m;
}

void Lobby::Unqueue(ServerConnection& c) {
  c.waiting = false;
  c.botWait.reset();
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), c.id()), waiting_.end());
}

void Lobby::Leave(ServerConnection& c, const std::string& why) {
  if (c.waiting) Unqueue(c);
  if (c.roomId >= 0) ctx_.rooms->Close(ctx_.shard(c.loop()), c.roomId, why, c.id());
}

// Needs only the id, as the connection may be gone; an id that is not queued changes nothing.
void Lobby::Forget(int id) { waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), id), waiting_.end()); }

}  // namespace mg::matchserver
