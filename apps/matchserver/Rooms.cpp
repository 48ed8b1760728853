/*
 * Creates and ends rooms in the map of the loop each is given to, and passes scores between their
 * members. Open stamps the room's id and loop on the players before they travel, and Arrived uses
 * those stamps to seat them. Score and GameOver work on the shard of the sender's current loop.
 */
#include "Rooms.h"

#include "Admission.h"
#include "Bot.h"
#include "ClusterMode.h"
#include "ServerContext.h"
#include "net/MyTools.h"
#include "net/Protocol.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqUpdateScore.h"

namespace mg::matchserver {

net::Bytes ScoreRelay(int room, int score, bool final) {
  if (final) {
    net::ReqFinalScore relay;
    relay.roomId = room;
    relay.msg = score;
    relay.final = 1;
    return net::MyTools::MsgToBytes(relay);
  }
  net::ReqUpdateScore relay;
  relay.roomId = room;
  relay.msg = score;
  return net::MyTools::MsgToBytes(relay);
}

int Rooms::NextRoomLoop() {
  int loop = nextRoomLoop_;
  // With three shards the results run 0, 1, 2, 0. The counter has no lock, so calls must not
  // overlap.
  nextRoomLoop_ = (nextRoomLoop_ + 1) % static_cast<int>(ctx_.shards.size());
  return loop;
}

void Rooms::Open(int id, int loop, const ConnPtr& a, const ConnPtr& b, Remote remote) {
  for (const ConnPtr& c : {a, b}) {
    if (!c) continue;
    c->waiting = false;
    c->botWait.reset();
    c->roomId = id;
    c->lastRoomId = id;
    c->roomLoop = loop;
  }
  auto open = [this, id, loop, a, b, here = loop == 0, remote = std::move(remote)] {
    Shard& s = ctx_.shard(loop);
    Room& r = s.rooms[id];
    r.a = a;
    r.b = b;
    r.aHere = here;
    // Stays false without a b (bot or remote opponent), since Close reads room.b on the strength
    // of this flag.
    r.bHere = here && b;
    if (!remote.peer.empty()) return ctx_.cluster->Opened(s, id, remote);  // cluster mode
    if (!b) ctx_.bot->Start(s, id);
    ctx_.Changed();
  };
  if (loop == 0) {
    open();
    return;
  }
  ctx_.On(loop, std::move(open));  // queued before the players' arrivals
  // A player arriving before its room exists would have its roomId reset to -1. MoveTo may only
  // record the target; the hop then waits for the running handler or a queued flush.
  a->MoveTo(*ctx_.shard(loop).poller, loop);
  if (b) b->MoveTo(*ctx_.shard(loop).poller, loop);
}

void Rooms::Arrived(Shard& s, ServerConnection& c) {
  if (c.roomId < 0) return;
  auto it = s.rooms.find(c.roomId);
  if (it == s.rooms.end() || c.roomLoop != s.index) {
    c.roomId = -1;  // it closed while the player was on the way
    return;
  }
  Room& r = it->second;
  bool isA = r.a.get() == &c;
  (isA ? r.aHere : r.bHere) = true;
  for (auto& f : isA ? r.toA : r.toB) ctx_.SendFrame(c, std::move(f));
  (isA ? r.toA : r.toB).clear();
}

void Rooms::Score(ServerConnection& c, const net::ReqFinalScore& r) {
  if (!ctx_.admission->Admits(c, "a score", r.token, r.roomId, true)) return;
  Shard& s = ctx_.shard(c.loop());
  auto found = s.rooms.find(c.roomId);
  if (found == s.rooms.end()) return;
  Room& room = found->second;
  bool fromA = room.a.get() == &c;
  bool final = r.final == 1;
  (fromA ? room.scoreA : room.scoreB) = r.msg;
  if (final) (fromA ? room.finalA : room.finalB) = true;
  // Tested before b: a remote opponent leaves b empty too, and its room would be taken for a
  // bot's.
  if (!room.peer.empty()) return ctx_.cluster->Relay(room, c.roomId, r.msg, final);  // cluster mode
  const ConnPtr& other = fromA ? room.b : room.a;
  if (!other) {
    if (final) ctx_.bot->Finish(c, room);
    return;
  }
  net::Bytes frame = ScoreRelay(r.roomId, r.msg, final);
  // If A scores while B is still travelling, bHere is false and the frame waits in toB until
  // Arrived sends it.
  if (fromA ? room.bHere : room.aHere) {
    ctx_.SendFrame(*other, std::move(frame));
  } else {
    (fromA ? room.toB : room.toA).push_back(std::move(frame));
  }
}

void Rooms::GameOver(ServerConnection& c, const net::ReqGameOver& r) {
  if (!ctx_.admission->Admits(c, "ReqGameOver", r.token, r.roomId)) return;
  ctx_.Log(c, "room " + std::to_string(r.roomId) + " over: winner " + std::to_string(r.winnerScore) + ", loser " +
                  std::to_string(r.loserScore));
  // The sender counts as the leaver, so the result depends on whether both final marks are in.
  Close(ctx_.shard(c.loop()), r.roomId, "game over", c.id());
}

void Rooms::Close(Shard& s, int roomId, const std::string& why, int leaver) {
  auto it = s.rooms.find(roomId);
  if (it == s.rooms.end()) return;
  Room room = std::move(it->second);
  // Erased before anyone is notified, so a nested Close for this id finds nothing; the local room
  // keeps the members alive meanwhile.
  s.rooms.erase(it);
  if (room.botTimer) room.botTimer->cancel();
  // A member still on its way finds the room gone when it arrives.
  if (room.aHere && room.a->roomId == roomId) room.a->roomId = -1;
  // The id is compared so that a member already stamped with another room keeps that one.
  if (room.bHere && room.b->roomId == roomId) room.b->roomId = -1;
  if (ctx_.cluster) ctx_.cluster->Closed(roomId, room, leaver != 0 && !(room.finalA && room.finalB));  // cluster mode
  ctx_.Changed();
  ctx_.log("room " + std::to_string(roomId) + " closed: " + why);
  if (leaver == 0 || !room.b) return;
  bool aLeft = room.a->id() == leaver;
  const ConnPtr& stays = aLeft ? room.b : room.a;
  const ConnPtr& left = aLeft ? room.a : room.b;
  if (room.finalA && room.finalB) return;  // both saw the result already
  if (!(aLeft ? room.bHere : room.aHere) || !stays->open() || stays->superseded) return;
  // If A leaves at 12 while B has 7, own is 7 and other is 12: the log shows 7:12 and B still
  // wins, because staying decides it, not the score.
  int own = aLeft ? room.scoreB : room.scoreA, other = aLeft ? room.scoreA : room.scoreB;
  ctx_.log("room " + std::to_string(roomId) + " over: " + ctx_.Who(*stays) + " wins, its opponent " + ctx_.Who(*left) +
           " left at " + std::to_string(own) + ":" + std::to_string(other));
  ctx_.SendCode(*stays, net::ReplyCode::kOpponentLeft, "opponent left", std::nullopt);
}

}  // namespace mg::matchserver
