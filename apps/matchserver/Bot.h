#pragma once

namespace mg::matchserver {

struct Room;
struct ServerContext;
struct Shard;
class ServerConnection;

// The bot: a player left waiting options.botAfter seconds plays against it. It scores now and
// then (1 to 3 points, about every options.botScoreEvery seconds) and ends its round with the
// player's.
class Bot {
 public:
  explicit Bot(ServerContext& ctx) : ctx_(ctx) {}

  // c starts waiting in the lobby (one node): once the wait is up it plays the bot.
  void Wait(ServerConnection& c);
  // c plays the bot in room `id`.
  void Pair(ServerConnection& c, int id);
  // The bot's room `roomId` opened on loop s: the bot starts scoring.
  void Start(Shard& s, int roomId);
  // c sent its round's last score: the bot's last comes back marked.
  void Finish(ServerConnection& c, Room& room);

 private:
  void Tick(Shard& s, int roomId);

  ServerContext& ctx_;
};

}  // namespace mg::matchserver
