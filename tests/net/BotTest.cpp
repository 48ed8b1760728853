// The bot: a lone waiting player plays it.
#include <gtest/gtest.h>

#include "MatchServerFixture.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"

namespace mg::net {
namespace {

using namespace test;
using namespace server_test;
using matchserver::ServerOptions;

// Runs the match server with its bot set to step in after 0.2 and to score every 0.05, so that the
// tests need not wait long. A player who waits alone gets an ordinary match reply and then
// ordinary score frames from the bot, while two who ask within the wait get each other.
class BotTest : public MatchServerTest {
  void Configure(ServerOptions& o) override {
    o.botAfter = 0.2;
    o.botScoreEvery = 0.05;
  }
};

TEST_F(BotTest, ALoneClientPlaysTheBot) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(c).code, 10020);
  c.SendMsg(Match("tok-alice"));
  auto rsp = ReadCode(c);
  ASSERT_EQ(rsp.code, 10021);
  auto bot = RspMatch::Parse(rsp.data.value());
  EXPECT_EQ(bot.userName, "Bot");
  EXPECT_EQ(bot.avatar, server->AvatarUrl("bot"));
  // Starting from 0 means that the first bot score must already be above zero, and each later one
  // must be higher than the one before.
  int last = 0;
  for (int i = 0; i < 3; ++i) {
    Frame f = c.Read();
    ASSERT_EQ(f.cmd, CMD::ReqSyncGameScore);
    auto s = ReqUpdateScore::Parse(f.body);
    EXPECT_EQ(s.roomId, bot.roomId);
    EXPECT_GT(s.msg, last);
    last = s.msg;
  }
  c.SendMsg(Score(bot.roomId, "tok-alice", 3));  // the bot takes scores silently
  ReqGameOver over;
  over.roomId = bot.roomId;
  over.token = "tok-alice";
  c.SendMsg(over);
  EXPECT_TRUE(log.WaitFor("room 1 closed: game over"));
}

TEST_F(BotTest, TwoClientsWithinTheWaitPlayEachOther) {
  BlockingClient a(server->Port()), b(server->Port());
  MatchPair(a, "tok-alice", b, "tok-bob");
  EXPECT_FALSE(log.HasPrefix("room 1: client #1 (Alice) against the bot"));
}

TEST_F(BotTest, TheBotAnswersAFinalScoreWithItsOwn) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(c).code, 10020);
  c.SendMsg(Match("tok-alice"));
  int room = RspMatch::Parse(ReadCode(c).data.value()).roomId;
  ReqFinalScore last;
  last.roomId = room;
  last.token = "tok-alice";
  last.msg = 2;
  last.final = 1;
  c.SendMsg(last);
  for (;;) {
    // Running scores from the bot may arrive before its final one. They are parsed as final scores
    // too and skipped, as their final field is not 1.
    auto s = ReqFinalScore::Parse(c.Read().body);
    if (s.final == 1) break;
  }
}

}  // namespace
}  // namespace mg::net
