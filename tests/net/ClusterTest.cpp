// Several match servers sharing one real redis-server (cluster mode): players meet across nodes
// and on one, their scores cross in order, and a lone one plays the bot.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>

#include "ClusterFixture.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"

namespace mg::net {
namespace {

using namespace test;
using namespace cluster_test;
using matchserver::MatchServer;
using matchserver::ServerOptions;

// Plays whole matches through one to three nodes that share a redis-server, from login and queue
// to scores and the end of the room. Clients check what players see, the logs show what each node
// did, and direct commands to the store show what was kept or removed there. Scores must arrive
// complete and in the order sent, whether the room spans two nodes or lies on one. Most tests wait
// until the first player is queued before the second one asks, which settles who completes the
// pair.
TEST_F(ClusterTest, PlayersOnTwoNodesMeetAndTheirScoresCrossBothWays) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient a(n1.Port()), b(n2.Port());
  LogIn(a, "tok-alice");
  LogIn(b, "tok-bob");
  a.SendMsg(Match("tok-alice"));
  ASSERT_TRUE(Log(0).WaitFor("client #1 (Alice) waits for an opponent"));
  b.SendMsg(Match("tok-bob"));
  auto ra = ReadCode(a);
  auto rb = ReadCode(b);
  ASSERT_EQ(ra.code, 10021);
  ASSERT_EQ(rb.code, 10021);
  auto ofB = RspMatch::Parse(ra.data.value());
  auto ofA = RspMatch::Parse(rb.data.value());
  // Each test has a fresh store, so its first room is number 1.
  EXPECT_EQ(ofB.roomId, 1);
  EXPECT_EQ(ofA.roomId, 1);
  EXPECT_EQ(ofA.userName, "Alice");
  EXPECT_EQ(ofA.gender, 2);
  EXPECT_EQ(ofA.avatar, "http://127.0.0.1:1/alice.png");
  EXPECT_EQ(ofB.userName, "鲍勃");
  EXPECT_EQ(ofB.avatar, n2.AvatarUrl("male"));  // served by the opponent's node
  EXPECT_TRUE(Log(1).Has("room 1: client #1 (鲍勃) against Alice on node n1"));
  ASSERT_TRUE(Log(0).WaitFor("room 1: client #1 (Alice) against 鲍勃 on node n2"));
  // Alice was already waiting on n1, and Bob's request on n2 completed the pair; the room's home
  // is n2.
  EXPECT_EQ(redis.Command({"HGET", "mg:room:1", "home"}).rfind("n2~", 0), 0u);

  a.SendMsg(Score(1, "tok-alice", 10));
  a.SendMsg(Score(1, "tok-alice", 20));
  b.SendMsg(Score(1, "tok-bob", 5));
  a.SendMsg(Score(1, "tok-alice", 30));
  b.SendMsg(Score(1, "tok-bob", 6));
  // Order is only checked within each direction. How Alice's scores interleave with Bob's on the
  // way is left open.
  for (int want : {10, 20, 30}) EXPECT_EQ(ReadScore(b, 1), want);
  for (int want : {5, 6}) EXPECT_EQ(ReadScore(a, 1), want);

  // One player leaves: the other node's player is told, and the room is gone from the store.
  a.Close();
  auto left = ReadCode(b);
  EXPECT_EQ(left.code, 10050);
  EXPECT_EQ(left.msg, "opponent left");
  EXPECT_TRUE(Log(0).WaitFor("room 1 closed: its player left"));
  EXPECT_TRUE(Log(1).WaitFor("room 1 closed: the opponent left"));
  // Polled, since the store may be updated a moment after the log lines appear.
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"EXISTS", "mg:room:1"}) == "0"; }));
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"EXISTS", "mg:session:tok-alice"}) == "0"; }));
}

TEST_F(ClusterTest, ARoomOnOneNodeRelaysWithoutTouchingTheStore) {
  MatchServer& n1 = Node("n1");
  Node("n2");
  BlockingClient a(n1.Port()), b(n1.Port());
  int room = -1;
  ASSERT_NO_FATAL_FAILURE(MeetAcross(a, b, room));
  ASSERT_TRUE(Log(0).WaitFor("room 1: client #1 (Alice) against client #2 (鲍勃)"));
  // Read only after the room line is in the log, so that the calls made for logins and pairing are
  // already counted. The 200 scores that follow must add none.
  long long evals = redis.Calls("eval"), publishes = redis.Calls("publish");
  for (int i = 0; i < 100; ++i) {
    a.SendMsg(Score(room, "tok-alice", i));
    // Alice sends 0 to 99 and Bob 1000 to 1099, so a score echoed to its own sender would be
    // noticed.
    b.SendMsg(Score(room, "tok-bob", 1000 + i));
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ReadScore(b, room), i);
    EXPECT_EQ(ReadScore(a, room), 1000 + i);
  }
  EXPECT_EQ(redis.Calls("eval"), evals);
  EXPECT_EQ(redis.Calls("publish"), publishes);

  ReqGameOver over;
  over.roomId = room;
  over.token = "tok-alice";
  a.SendMsg(over);
  // One player's game over is enough to close the room; Bob sends none.
  ASSERT_TRUE(Log(0).WaitFor("room 1 closed: game over"));
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"EXISTS", "mg:room:1"}) == "0"; }));
}

TEST_F(ClusterTest, FinalScoresCrossAsSuchAndAfterBothNobodyIsToldTheOtherLeft) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient a(n1.Port()), b(n2.Port());
  int room = -1;
  ASSERT_NO_FATAL_FAILURE(MeetAcross(a, b, room));
  auto last = [&](const char* token, int score) {
    ReqFinalScore f;
    f.roomId = room;
    f.token = token;
    f.msg = score;
    f.final = 1;
    return f;
  };
  a.SendMsg(Score(room, "tok-alice", 10));
  a.SendMsg(last("tok-alice", 30));
  b.SendMsg(last("tok-bob", 20));
  // The running score of 10 was sent before the final 30 and must arrive before it, although the
  // two are different kinds of message.
  EXPECT_EQ(ReadScore(b, room), 10);
  auto fa = ReqFinalScore::Parse(b.Read().body);
  EXPECT_EQ(fa.msg, 30);
  EXPECT_EQ(fa.final, 1);
  auto fb = ReqFinalScore::Parse(a.Read().body);
  EXPECT_EQ(fb.msg, 20);
  EXPECT_EQ(fb.final, 1);
  // Both finals have been read by now, so the round is over on both nodes when Alice leaves.
  // Closing earlier would be a player leaving mid-game, which the opponent is told about.
  a.Close();
  ASSERT_TRUE(Log(1).WaitFor("room " + std::to_string(room) + " closed: the opponent left"));
  // Both rounds were over: the first thing Bob hears next is his next match, not 10050.
  BlockingClient c(n1.Port());
  LogIn(c, "tok-c");
  c.SendMsg(Match("tok-c"));
  ASSERT_TRUE(Log(0).WaitFor("client #2 (Cy) waits for an opponent"));
  b.SendMsg(Match("tok-bob"));
  auto next = ReadCode(b);
  EXPECT_EQ(next.code, 10021);
}

TEST_F(ClusterTest, AThousandPlayersOnThreeNodesAllPlayAndNoScoreIsLostOrReordered) {
  constexpr int kPlayers = 1000, kScores = 20;
  // Both ends of each connection live in this process, so 1000 players take about 2000
  // descriptors. The 4512 asked for leave room for everything else.
  RaiseDescriptorLimit(4 * kPlayers + 512);
  std::string users = "{";
  // Builds {"p0":{},"p1":{},...}, with a comma before every entry but the first.
  for (int i = 0; i < kPlayers; ++i) users += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":{}";
  // Has to replace the fixture's users file before the nodes are started, because Node() passes on
  // the path it finds at that time.
  usersFile = dir.Write("many.json", users + "}");
  std::vector<MatchServer*> servers = {&Node("n1"), &Node("n2"), &Node("n3")};
  // The fixed seed spreads the players over the nodes in the same way on every run.
  std::mt19937 rng(27);
  std::vector<std::unique_ptr<BlockingClient>> players;
  std::vector<int> nodeOf;
  for (int i = 0; i < kPlayers; ++i) {
    nodeOf.push_back(static_cast<int>(rng() % servers.size()));
    players.push_back(std::make_unique<BlockingClient>(servers[static_cast<std::size_t>(nodeOf.back())]->Port()));
    players.back()->SendMsg(Login("p" + std::to_string(i)));
  }
  for (int i = 0; i < kPlayers; ++i) ASSERT_EQ(ReadCode(*players[i]).code, 10020) << i;
  // Nobody asks for a match until all 1000 logins have been answered, so the nodes then work on
  // the shared queue at the same time.
  for (int i = 0; i < kPlayers; ++i) players[i]->SendMsg(Match("p" + std::to_string(i)));
  std::map<int, std::vector<int>> rooms;
  std::vector<int> roomOf(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    auto r = ReadCode(*players[i]);
    ASSERT_EQ(r.code, 10021) << i;
    roomOf[i] = RspMatch::Parse(r.data.value()).roomId;
    rooms[roomOf[i]].push_back(i);
  }
  // 500 rooms with exactly two players each: nobody is left over, and no room id is given out
  // twice.
  ASSERT_EQ(rooms.size(), static_cast<std::size_t>(kPlayers / 2));
  int crossNode = 0;
  for (const auto& [room, who] : rooms) {
    ASSERT_EQ(who.size(), 2u) << "room " << room;
    ASSERT_NE(who[0], who[1]);
    crossNode += nodeOf[who[0]] != nodeOf[who[1]];
  }
  // How many pairs span two nodes depends on the order the nodes queue their players in; many do.
  EXPECT_GT(crossNode, kPlayers / 10);
  for (int k = 0; k < kScores; ++k)
    for (int i = 0; i < kPlayers; ++i)
      players[i]->SendMsg(Score(roomOf[i], "p" + std::to_string(i), i * 1000 + k));
  // A score is the sender's number times 1000 plus its step, so player 7's third score is 7002. As
  // there are only 20 steps, a lost, swapped or misdirected score shows up as a wrong value. All
  // 20000 scores are sent before the first is read.
  for (int i = 0; i < kPlayers; ++i) {
    const auto& who = rooms[roomOf[i]];
    int other = who[0] == i ? who[1] : who[0];
    for (int k = 0; k < kScores; ++k) ASSERT_EQ(ReadScore(*players[i], roomOf[i]), other * 1000 + k) << i;
  }
}

TEST_F(ClusterTest, ALoneWaitingPlayerPlaysTheBotAndLeavesTheSharedQueue) {
  // Only n1 gets the short bot wait; n2 keeps its own settings.
  MatchServer& n1 = Node("n1", 2, true, [](ServerOptions& o) {
    o.botAfter = 0.2;
    o.botScoreEvery = 0.05;
  });
  Node("n2");
  BlockingClient a(n1.Port());
  LogIn(a, "tok-alice");
  a.SendMsg(Match("tok-alice"));
  auto r = ReadCode(a);
  ASSERT_EQ(r.code, 10021);
  auto bot = RspMatch::Parse(r.data.value());
  EXPECT_EQ(bot.userName, "Bot");
  EXPECT_GT(ReadScore(a, bot.roomId), 0);
  // If her place stayed in the shared queue, another node could pair Alice while she is already
  // playing the bot.
  EXPECT_EQ(redis.Command({"LLEN", "mg:queue"}), "0");
  // In the store the bot takes the place of the second player, under the plain name "bot".
  EXPECT_EQ(redis.Command({"HGET", "mg:room:" + std::to_string(bot.roomId), "b"}), "bot");
  // Bob, who comes later, waits for someone else.
  BlockingClient b(n1.Port());
  LogIn(b, "tok-bob");
  b.SendMsg(Match("tok-bob"));
  EXPECT_TRUE(Log(0).WaitFor("client #2 (鲍勃) waits for an opponent"));
}

}  // namespace
}  // namespace mg::net
