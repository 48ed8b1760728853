/*
 * Plays the opponent for a player who found none. A timer on the lobby's loop ends the wait and
 * opens a room with only one connection. A second timer, kept in the room and run on the room's
 * loop, raises the bot's score and arms itself again until the room is gone or the round is
 * finished. The handlers hold ids and look the connection or room up again, as either may have
 * gone while the timer ran.
 */
#include "Bot.h"

#include "Lobby.h"
#include "ServerContext.h"
#include "net/MyTools.h"
#include "net/Protocol.h"
#include "net/ReqFinalScore.h"
#include "net/ReqUpdateScore.h"

namespace mg::matchserver {

void Bot::Wait(ServerConnection& c) {
  // A botAfter of 0 or less turns the bot off.
  if (ctx_.options.botAfter <= 0) return;
  c.botWait = std::make_unique<asio::steady_timer>(ctx_.LobbyLoop().ctx());
  c.botWait->expires_after(Span(ctx_.options.botAfter));
  c.botWait->async_wait([this, id = c.id()](const std::error_code& ec) {
    if (ec || ctx_.stopping) return;
    auto it = ctx_.LobbyLoop().conns.find(id);
    // The player may have left or been paired in the meantime.
    if (it == ctx_.LobbyLoop().conns.end() || !it->second->waiting) return;
    // This copy of the pointer keeps the connection alive through the two calls below.
    ConnPtr w = it->second;
    ctx_.lobby->Unqueue(*w);
    Pair(*w, ctx_.lobby->NextRoom());
  });
}

void Bot::Pair(ServerConnection& c, int id) {
  int loop = ctx_.rooms->NextRoomLoop();
  ctx_.Log(c, "room " + std::to_string(id) + ": " + ctx_.Who(c) + " against the bot");
  UserInfo bot{"Bot", 1, "bot"};
  ctx_.SendCode(c, net::ReplyCode::kMatched, "match ok", ctx_.lobby->Describe(bot, id).ToJsonText());
  ctx_.rooms->Open(id, loop, c.shared_from_this(), nullptr);
}

void Bot::Start(Shard& s, int roomId) {
  s.rooms[roomId].botTimer = std::make_unique<asio::steady_timer>(s.ctx());
  Tick(s, roomId);
}

void Bot::Tick(Shard& s, int roomId) {
  auto it = s.rooms.find(roomId);
  if (it == s.rooms.end()) return;
  // With a botScoreEvery of 4 seconds, each pause is between 2 and 6 seconds, 4 on average.
  std::uniform_real_distribution<double> every(0.5 * ctx_.options.botScoreEvery, 1.5 * ctx_.options.botScoreEvery);
  it->second.botTimer->expires_after(Span(every(s.rng)));
  it->second.botTimer->async_wait([this, &s, roomId](const std::error_code& ec) {
    if (ec || ctx_.stopping) return;
    auto r = s.rooms.find(roomId);
    if (r == s.rooms.end()) return;
    // The score grows even while the player is not here. Each message carries the total, so the
    // next one makes up for those not sent.
    r->second.botScore += std::uniform_int_distribution<int>(1, 3)(s.rng);
    if (r->second.aHere) {
      net::ReqUpdateScore score;
      score.roomId = roomId;
      score.msg = r->second.botScore;
      ctx_.SendFrame(*r->second.a, net::MyTools::MsgToBytes(score));
    }
    Tick(s, roomId);
  });
}

void Bot::Finish(ServerConnection& c, Room& room) {
  // No timer means there is no bot in this room, or its last score has been sent already.
  if (!room.botTimer) return;
  room.botTimer->cancel();
  room.botTimer.reset();
  net::ReqFinalScore last;
  last.roomId = c.roomId;
  last.msg = room.botScore;
  last.final = 1;
  ctx_.SendFrame(c, net::MyTools::MsgToBytes(last));
}

}  // namespace mg::matchserver
