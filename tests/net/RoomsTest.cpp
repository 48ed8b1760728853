// Rooms: score relay, final marks, game over, a member that leaves and the one left behind.
#include <gtest/gtest.h>

#include "MatchServerFixture.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"

namespace mg::net {
namespace {

using namespace test;
using namespace server_test;
using matchserver::ServerOptions;

TEST_F(MatchServerTest, ScoresAreRelayedToTheOtherPlayer) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 120));
  b.SendMsg(Score(room, "tok-bob", 5));
  a.SendMsg(Score(room, "tok-alice", 130));
  for (auto [client, want] : {std::pair{&b, 120}, std::pair{&a, 5}, std::pair{&b, 130}}) {
    Frame f = client->Read();
    ASSERT_EQ(f.cmd, CMD::ReqSyncGameScore);
    auto s = ReqUpdateScore::Parse(f.body);
    EXPECT_EQ(s.msg, want);
    EXPECT_EQ(s.roomId, room);
    EXPECT_FALSE(s.token);  // the sender's token is not passed on
  }
}

TEST_F(MatchServerTest, GameOverAndDisconnectCloseTheRoom) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  ReqGameOver over;
  over.roomId = room;
  over.token = "tok-alice";
  over.winnerScore = 30;
  over.loserScore = 20;
  a.SendMsg(over);
  ASSERT_TRUE(log.WaitFor("room 1 closed: game over"));
  // The survivor is told, and its scores for the closed room are counted, not logged one by one.
  EXPECT_EQ(ReadCode(b).code, ReplyCode::kOpponentLeft);
  b.SendMsg(Score(room, "tok-bob", 1));
  b.SendMsg(Score(room, "tok-bob", 2));

  // A new match, then one player leaves.
  a.SendMsg(Match("tok-alice"));
  b.SendMsg(Match("tok-bob"));
  room = RspMatch::Parse(ReadCode(a).data.value()).roomId;
  ReadCode(b);
  EXPECT_EQ(room, 2);
  a.Close();
  EXPECT_TRUE(log.WaitFor("room 2 closed: its player left"));
  EXPECT_EQ(ReadCode(b).code, ReplyCode::kOpponentLeft);
  b.Close();
  EXPECT_TRUE(log.WaitFor("client #2 (鲍勃): dropped 2 scores for a room it was not in"));
  EXPECT_EQ(log.Count("dropped a score"), 0);
}

TEST_F(MatchServerTest, TheSurvivorIsToldAndTheResultRecorded) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 5));
  EXPECT_EQ(ReqUpdateScore::Parse(b.Read().body).msg, 5);
  b.SendMsg(Score(room, "tok-bob", 3));
  EXPECT_EQ(ReqUpdateScore::Parse(a.Read().body).msg, 3);
  a.Close();
  auto told = ReadCode(b);
  EXPECT_EQ(told.code, ReplyCode::kOpponentLeft);
  EXPECT_EQ(told.code, 10050);
  EXPECT_TRUE(log.WaitFor("room 1 over: client #2 (鲍勃) wins, its opponent client #1 (Alice) left at 3:5"));
}

TEST_F(MatchServerTest, AFinalScoreIsRelayedWithItsMark) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  ReqFinalScore last;
  last.roomId = room;
  last.token = "tok-alice";
  last.msg = 9;
  last.final = 1;
  a.SendMsg(last);
  Frame f = b.Read();
  EXPECT_EQ(f.cmd, CMD::ReqSyncGameScore);
  EXPECT_EQ(f.body, R"({"roomId":1,"token":null,"msg":9,"final":1,"cmd":4})");
  a.SendMsg(Score(room, "tok-alice", 10));  // a plain score keeps its old relay
  EXPECT_EQ(b.Read().body, R"({"roomId":1,"token":null,"msg":10,"cmd":4})");
  last.token = "tok-bob";
  last.msg = 4;
  b.SendMsg(last);
  EXPECT_EQ(ReqFinalScore::Parse(a.Read().body).final, 1);
  a.Close();  // both rounds are over: b hears nothing of it
  EXPECT_TRUE(log.WaitFor("room 1 closed: its player left"));
  b.SendMsg(Login("tok-bob"));
  EXPECT_EQ(ReadCode(b).code, 10020);
}

// A client that knows nothing of final marks or code 10050 plays a whole match: every frame it
// reads is one it knew, except a reply code it ignores.
TEST_F(MatchServerTest, AnOldClientPlaysAWholeMatch) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 3));
  b.SendMsg(Score(room, "tok-bob", 2));
  EXPECT_EQ(b.Read().body, R"({"roomId":1,"token":null,"msg":3,"cmd":4})");
  EXPECT_EQ(a.Read().body, R"({"roomId":1,"token":null,"msg":2,"cmd":4})");
  ReqGameOver over;
  over.roomId = room;
  over.token = "tok-alice";
  over.winnerScore = 1065;
  over.loserScore = 996;
  a.SendMsg(over);
  a.Close();
  EXPECT_TRUE(log.WaitFor("room 1 over: winner 1065, loser 996"));
  Frame told = b.Read();
  EXPECT_EQ(told.cmd, CMD::RspOnlyCode);
  EXPECT_EQ(told.body, R"({"code":10050,"msg":"opponent left","data":null})");
  b.SendMsg(Match("tok-bob"));  // and it can go on
  EXPECT_TRUE(log.WaitFor("client #2 (鲍勃) waits for an opponent"));
}

}  // namespace
}  // namespace mg::net
