// Several match servers sharing one real redis-server (cluster mode).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "ClusterLink.h"
#include "RedisTestUtil.h"
#include "ServerOptions.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "sdk/QVDebugTokens.h"

namespace mg::net {
namespace {

using namespace test;
using matchserver::MatchServer;
using matchserver::ServerOptions;

ReqLogin Login(const std::string& token) {
  ReqLogin r;
  r.token = token;
  return r;
}
ReqMatch Match(const std::string& token) {
  ReqMatch r;
  r.token = token;
  return r;
}
ReqUpdateScore Score(int room, const std::string& token, int msg) {
  ReqUpdateScore r;
  r.roomId = room;
  r.token = token;
  r.msg = msg;
  return r;
}

RspOnlyCode ReadCode(BlockingClient& c) {
  Frame f = c.Read();
  EXPECT_EQ(f.cmd, CMD::RspOnlyCode) << f.body;
  return RspOnlyCode::Parse(f.body);
}

int ReadScore(BlockingClient& c, int room) {
  Frame f = c.Read();
  EXPECT_EQ(f.cmd, CMD::ReqSyncGameScore) << f.body;
  auto s = ReqUpdateScore::Parse(f.body);
  EXPECT_EQ(s.roomId, room);
  EXPECT_FALSE(s.token);
  return s.msg;
}

std::string MatchBin() { return MATCHSERVER_BIN; }

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string users = R"({"tok-alice": {"userName": "Alice", "gender": 2, "avatar": "http://127.0.0.1:1/alice.png"},
      "tok-bob": {"userName": "鲍勃"}, "tok-c": {"userName": "Cy"}, "tok-d": {"userName": "Di"},
      "tok-e": {"userName": "Ed"}, "tok-x": {"userName": "Xu"})";
    usersFile = dir.Write("users.json", users + "}");
  }
  void TearDown() override {
    if (!HasFailure()) return;
    for (std::size_t i = 0; i < logs.size(); ++i)
      for (const auto& l : logs[i]->lines()) std::cerr << "node " << i << ": " << l << "\n";
  }

  // A node in this process, once it has joined.
  MatchServer& Node(const std::string& id, int ioThreads = 2, bool waitJoined = true,
                    const std::function<void(ServerOptions&)>& more = {}) {
    ServerOptions o;
    o.redis = redis.address();
    o.nodeId = id;
    o.usersFile = usersFile;
    o.ioThreads = ioThreads;
    o.maxPerAddress = 100000;
    o.maxConnections = 100000;
    if (more) more(o);
    logs.push_back(std::make_unique<ServerLog>());
    nodes.push_back(StartServer(o, *logs.back()));
    if (waitJoined) {
      EXPECT_TRUE(logs.back()->WaitFor(Joined(id)));
    }
    return *nodes.back();
  }
  ServerLog& Log(std::size_t i) { return *logs[i]; }
  std::string Joined(const std::string& id) const {
    return "joined the cluster store at " + redis.address() + " as node " + id;
  }

  void LogIn(BlockingClient& c, const std::string& token) {
    c.SendMsg(Login(token));
    EXPECT_EQ(ReadCode(c).code, 10020);
  }

  // Both get 10021 describing the other; the room id.
  int Matched(BlockingClient& a, BlockingClient& b) {
    auto ra = ReadCode(a);
    auto rb = ReadCode(b);
    EXPECT_EQ(ra.code, 10021);
    EXPECT_EQ(rb.code, 10021);
    int room = RspMatch::Parse(ra.data.value()).roomId;
    EXPECT_EQ(RspMatch::Parse(rb.data.value()).roomId, room);
    return room;
  }

  // Alice (first node) queues, then Bob: the room they meet in.
  void MeetAcross(BlockingClient& a, BlockingClient& b, int& room) {
    LogIn(a, "tok-alice");
    LogIn(b, "tok-bob");
    a.SendMsg(Match("tok-alice"));
    ASSERT_TRUE(Log(0).WaitFor("client #1 (Alice) waits for an opponent"));
    b.SendMsg(Match("tok-bob"));
    room = Matched(a, b);
  }

  RedisServer redis;
  TempDir dir;
  std::string usersFile;
  std::vector<std::unique_ptr<ServerLog>> logs;
  std::vector<std::unique_ptr<MatchServer>> nodes;
};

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
  EXPECT_EQ(ofB.roomId, 1);
  EXPECT_EQ(ofA.roomId, 1);
  EXPECT_EQ(ofA.userName, "Alice");
  EXPECT_EQ(ofA.gender, 2);
  EXPECT_EQ(ofA.avatar, "http://127.0.0.1:1/alice.png");
  EXPECT_EQ(ofB.userName, "鲍勃");
  EXPECT_EQ(ofB.avatar, n2.AvatarUrl("male"));  // served by the opponent's node
  EXPECT_TRUE(Log(1).Has("room 1: client #1 (鲍勃) against Alice on node n1"));
  ASSERT_TRUE(Log(0).WaitFor("room 1: client #1 (Alice) against 鲍勃 on node n2"));
  EXPECT_EQ(redis.Command({"HGET", "mg:room:1", "home"}).rfind("n2~", 0), 0u);

  a.SendMsg(Score(1, "tok-alice", 10));
  a.SendMsg(Score(1, "tok-alice", 20));
  b.SendMsg(Score(1, "tok-bob", 5));
  a.SendMsg(Score(1, "tok-alice", 30));
  b.SendMsg(Score(1, "tok-bob", 6));
  for (int want : {10, 20, 30}) EXPECT_EQ(ReadScore(b, 1), want);
  for (int want : {5, 6}) EXPECT_EQ(ReadScore(a, 1), want);

  // One player leaves: the other node's player is told, and the room is gone from the store.
  a.Close();
  auto left = ReadCode(b);
  EXPECT_EQ(left.code, 10050);
  EXPECT_EQ(left.msg, "opponent left");
  EXPECT_TRUE(Log(0).WaitFor("room 1 closed: its player left"));
  EXPECT_TRUE(Log(1).WaitFor("room 1 closed: the opponent left"));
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
  long long evals = redis.Calls("eval"), publishes = redis.Calls("publish");
  for (int i = 0; i < 100; ++i) {
    a.SendMsg(Score(room, "tok-alice", i));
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
  ASSERT_TRUE(Log(0).WaitFor("room 1 closed: game over"));
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"EXISTS", "mg:room:1"}) == "0"; }));
}

TEST_F(ClusterTest, ASecondLoginAnywhereEndsTheFirstAndNobodyPlaysHimself) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient c1(n1.Port()), c2(n2.Port()), c3(n2.Port());
  struct Case {
    BlockingClient* old;
    ServerLog* oldLog;
    BlockingClient* fresh;
    const char* line;
  } cases[] = {
      {&c1, &Log(0), &c2, "client #1 (Alice) disconnected: its token logged in elsewhere"},  // another node
      {&c2, &Log(1), &c3, "client #1 (Alice) disconnected: its token logged in elsewhere"},  // the same node
  };
  LogIn(c1, "tok-alice");
  for (const auto& k : cases) {
    LogIn(*k.fresh, "tok-alice");
    auto told = ReadCode(*k.old);
    EXPECT_EQ(told.code, 10040);
    EXPECT_EQ(told.msg, "logged in elsewhere");
    EXPECT_TRUE(k.old->WaitClosed());
    EXPECT_TRUE(k.oldLog->WaitFor(k.line));
  }
  EXPECT_TRUE(Log(1).Has("client #1 (Alice): logged in elsewhere"));
  EXPECT_EQ(redis.Command({"GET", "mg:session:tok-alice"}).substr(0, 3), "n2~");

  // Alice waits on n2, then logs in on n1 and asks again: her old queue place is gone, so she
  // waits rather than meet herself; Bob then meets the Alice of n1.
  c3.SendMsg(Match("tok-alice"));
  ASSERT_TRUE(Log(1).WaitFor("client #2 (Alice) waits for an opponent"));
  BlockingClient c4(n1.Port()), bob(n2.Port());
  LogIn(c4, "tok-alice");
  EXPECT_EQ(ReadCode(c3).code, 10040);
  c4.SendMsg(Match("tok-alice"));
  ASSERT_TRUE(Log(0).WaitFor("client #2 (Alice) waits for an opponent"));
  LogIn(bob, "tok-bob");
  bob.SendMsg(Match("tok-bob"));
  auto rb = ReadCode(bob);
  ASSERT_EQ(rb.code, 10021);
  EXPECT_EQ(RspMatch::Parse(rb.data.value()).userName, "Alice");
  auto r4 = ReadCode(c4);
  ASSERT_EQ(r4.code, 10021);
  EXPECT_EQ(RspMatch::Parse(r4.data.value()).userName, "鲍勃");
}

TEST_F(ClusterTest, ALoginElsewhereEndsARoomAcrossNodesAndItsOpponentIsTold) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient a(n1.Port()), b(n2.Port());
  int room = -1;
  ASSERT_NO_FATAL_FAILURE(MeetAcross(a, b, room));
  BlockingClient again(n2.Port());  // Alice again, on Bob's node
  LogIn(again, "tok-alice");
  EXPECT_EQ(ReadCode(a).msg, "logged in elsewhere");
  auto told = ReadCode(b);
  EXPECT_EQ(told.code, 10050);
  EXPECT_TRUE(Log(1).WaitFor("room " + std::to_string(room) + " closed: the opponent left"));
  // The new session plays on: Bob and the new Alice meet on one node.
  again.SendMsg(Match("tok-alice"));
  ASSERT_TRUE(Log(1).WaitFor("client #2 (Alice) waits for an opponent"));
  b.SendMsg(Match("tok-bob"));
  int next = Matched(again, b);
  b.SendMsg(Score(next, "tok-bob", 12));
  EXPECT_EQ(ReadScore(again, next), 12);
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
  EXPECT_EQ(ReadScore(b, room), 10);
  auto fa = ReqFinalScore::Parse(b.Read().body);
  EXPECT_EQ(fa.msg, 30);
  EXPECT_EQ(fa.final, 1);
  auto fb = ReqFinalScore::Parse(a.Read().body);
  EXPECT_EQ(fb.msg, 20);
  EXPECT_EQ(fb.final, 1);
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

TEST_F(ClusterTest, ANodeKilledMidRoomIsNoticedAndTheOthersServeOn) {
  MatchServer& n1 = Node("n1");
  logs.push_back(std::make_unique<ServerLog>());
  ServerLog& deadLog = *logs.back();
  Child dead({MatchBin(), "--port", "0", "--http-port", "0", "--redis", redis.address(), "--node-id", "n3", "--users",
              usersFile, "--node-ttl", "1"},
             deadLog);
  ASSERT_TRUE(deadLog.WaitFor(Joined("n3")));
  std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
  int port = 0;
  for (const auto& l : deadLog.lines()) {
    std::smatch m;
    if (std::regex_search(l, m, listening)) port = std::stoi(m[1]);
  }
  ASSERT_GT(port, 0);

  BlockingClient a(n1.Port()), b(port), waiter(port);
  int room = -1;
  ASSERT_NO_FATAL_FAILURE(MeetAcross(a, b, room));
  b.SendMsg(Score(room, "tok-bob", 3));
  EXPECT_EQ(ReadScore(a, room), 3);
  LogIn(waiter, "tok-c");
  waiter.SendMsg(Match("tok-c"));
  ASSERT_TRUE(deadLog.WaitUntil([&] { return deadLog.Count("(Cy) waits for an opponent") == 1; }));

  dead.Kill(SIGKILL);
  auto start = std::chrono::steady_clock::now();
  auto told = ReadCode(a);
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("survivor_told_after_s", std::to_string(took));
  EXPECT_EQ(told.code, 10050);
  EXPECT_TRUE(Log(0).WaitFor("room 1 closed: the opponent's node is gone"));
  // Its sessions and queue places are dropped.
  ASSERT_TRUE(Log(0).WaitFor("node n3 left the cluster: its sessions, queue places and rooms are dropped"));
  EXPECT_EQ(redis.Command({"EXISTS", "mg:session:tok-bob"}), "0");
  EXPECT_EQ(redis.Command({"EXISTS", "mg:session:tok-c"}), "0");
  EXPECT_EQ(redis.Command({"LLEN", "mg:queue"}), "0");
  EXPECT_EQ(redis.Command({"SMEMBERS", "mg:nodes"}).rfind("n1~", 0), 0u);

  // n1 serves on: Di is not paired with the dead node's Cy, but with Ed.
  BlockingClient d(n1.Port()), e(n1.Port());
  LogIn(d, "tok-d");
  d.SendMsg(Match("tok-d"));
  ASSERT_TRUE(Log(0).WaitFor("client #2 (Di) waits for an opponent"));
  LogIn(e, "tok-bob");  // the dead node's session is free
  e.SendMsg(Match("tok-bob"));
  int next = Matched(d, e);
  EXPECT_GT(next, room);
  d.SendMsg(Score(next, "tok-d", 8));
  EXPECT_EQ(ReadScore(e, next), 8);
}

TEST_F(ClusterTest, WithoutTheStoreLocalRoomsPlayOnAndLoginsAreRefusedUntilItIsBack) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient a(n1.Port()), b(n1.Port()), c(n1.Port()), d(n2.Port());
  int local = -1;
  ASSERT_NO_FATAL_FAILURE(MeetAcross(a, b, local));
  LogIn(c, "tok-c");
  LogIn(d, "tok-d");
  c.SendMsg(Match("tok-c"));
  ASSERT_TRUE(Log(0).WaitFor("client #3 (Cy) waits for an opponent"));
  d.SendMsg(Match("tok-d"));
  int cross = Matched(c, d);

  redis.Stop();
  EXPECT_EQ(ReadCode(c).code, 10050);  // the cross-node room cannot relay
  EXPECT_EQ(ReadCode(d).code, 10050);
  ASSERT_TRUE(Log(0).WaitForPrefix("lost the cluster store at " + redis.address() + " ("));
  a.SendMsg(Score(local, "tok-alice", 1));
  EXPECT_EQ(ReadScore(b, local), 1);
  BlockingClient refused(n1.Port());
  refused.SendMsg(Login("tok-x"));
  auto no = ReadCode(refused);
  EXPECT_EQ(no.code, 10040);
  EXPECT_EQ(no.msg, "service unavailable");
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_TRUE(Log(0).WaitFor("client #4: refused a login: the cluster store at " + redis.address() +
                             " cannot be reached"));

  redis.Start();  // empty: the nodes fill it again
  for (std::size_t i : {0u, 1u}) {
    std::string joined = Joined(i == 0 ? "n1" : "n2");
    ASSERT_TRUE(Log(i).WaitUntil([&] { return Log(i).Count(joined) == 2; }));
  }
  b.SendMsg(Score(local, "tok-bob", 2));
  EXPECT_EQ(ReadScore(a, local), 2);
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"GET", "mg:session:tok-alice"}).rfind("n1~", 0) == 0; }));

  BlockingClient x(n1.Port()), y(n2.Port());
  LogIn(x, "tok-x");
  LogIn(y, "tok-e");
  x.SendMsg(Match("tok-x"));
  ASSERT_TRUE(Log(0).WaitFor("client #5 (Xu) waits for an opponent"));
  y.SendMsg(Match("tok-e"));
  int room = Matched(x, y);
  EXPECT_GT(room, cross);  // room ids count on past those still in use
  x.SendMsg(Score(room, "tok-x", 4));
  y.SendMsg(Score(room, "tok-e", 9));
  EXPECT_EQ(ReadScore(y, room), 4);
  EXPECT_EQ(ReadScore(x, room), 9);
}

TEST_F(ClusterTest, AThousandPlayersOnThreeNodesAllPlayAndNoScoreIsLostOrReordered) {
  constexpr int kPlayers = 1000, kScores = 20;
  RaiseDescriptorLimit(4 * kPlayers + 512);
  std::string users = "{";
  for (int i = 0; i < kPlayers; ++i) users += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":{}";
  usersFile = dir.Write("many.json", users + "}");
  std::vector<MatchServer*> servers = {&Node("n1"), &Node("n2"), &Node("n3")};
  std::mt19937 rng(27);
  std::vector<std::unique_ptr<BlockingClient>> players;
  std::vector<int> nodeOf;
  for (int i = 0; i < kPlayers; ++i) {
    nodeOf.push_back(static_cast<int>(rng() % servers.size()));
    players.push_back(std::make_unique<BlockingClient>(servers[static_cast<std::size_t>(nodeOf.back())]->Port()));
    players.back()->SendMsg(Login("p" + std::to_string(i)));
  }
  for (int i = 0; i < kPlayers; ++i) ASSERT_EQ(ReadCode(*players[i]).code, 10020) << i;
  for (int i = 0; i < kPlayers; ++i) players[i]->SendMsg(Match("p" + std::to_string(i)));
  std::map<int, std::vector<int>> rooms;
  std::vector<int> roomOf(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    auto r = ReadCode(*players[i]);
    ASSERT_EQ(r.code, 10021) << i;
    roomOf[i] = RspMatch::Parse(r.data.value()).roomId;
    rooms[roomOf[i]].push_back(i);
  }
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
  for (int i = 0; i < kPlayers; ++i) {
    const auto& who = rooms[roomOf[i]];
    int other = who[0] == i ? who[1] : who[0];
    for (int k = 0; k < kScores; ++k) ASSERT_EQ(ReadScore(*players[i], roomOf[i]), other * 1000 + k) << i;
  }
}

TEST_F(ClusterTest, ALoneWaitingPlayerPlaysTheBotAndLeavesTheSharedQueue) {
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
  EXPECT_EQ(redis.Command({"LLEN", "mg:queue"}), "0");
  EXPECT_EQ(redis.Command({"HGET", "mg:room:" + std::to_string(bot.roomId), "b"}), "bot");
  // Bob, who comes later, waits for someone else.
  BlockingClient b(n1.Port());
  LogIn(b, "tok-bob");
  b.SendMsg(Match("tok-bob"));
  EXPECT_TRUE(Log(0).WaitFor("client #2 (鲍勃) waits for an opponent"));
}

TEST_F(ClusterTest, ANodeIdInUseWaitsUntilItsHolderHasLeft) {
  Node("n1");
  MatchServer& twin = Node("n1", 1, false);
  ASSERT_TRUE(Log(1).WaitFor("node id n1 is held by a running node: joining once its heartbeat ends"));
  BlockingClient early(twin.Port());
  early.SendMsg(Login("tok-alice"));
  EXPECT_EQ(ReadCode(early).msg, "service unavailable");
  nodes[0]->Stop();  // leaves the cluster at once
  ASSERT_TRUE(Log(0).WaitFor("left the cluster store at " + redis.address()));
  ASSERT_TRUE(Log(1).WaitFor(Joined("n1")));
  BlockingClient later(twin.Port());
  LogIn(later, "tok-alice");
}

TEST(ClusterStore, APasswordIsSentToAStoreThatAsksForOneAndAWrongOneKeepsTheNodeOut) {
  RedisServer redis("s3cret-Pw");
  TempDir dir;
  struct Case {
    std::string password;
    bool joins;
  } cases[] = {{"s3cret-Pw", true}, {"guess", false}, {"", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.password);
    ServerOptions o;
    o.redis = redis.address();
    o.nodeId = "pw";
    o.redisPassword = k.password;
    ServerLog log;
    auto node = StartServer(o, log);
    if (k.joins) {
      ASSERT_TRUE(log.WaitFor("joined the cluster store at " + redis.address() + " as node pw"));
      BlockingClient c(node->Port());
      c.SendMsg(Login(std::string(kQVDebugTokens[0])));
      EXPECT_EQ(ReadCode(c).code, 10020);
    } else {
      ASSERT_TRUE(log.WaitForPrefix("cannot reach the cluster store at " + redis.address() + " ("));
      BlockingClient c(node->Port());
      c.SendMsg(Login(std::string(kQVDebugTokens[0])));
      EXPECT_EQ(ReadCode(c).msg, "service unavailable");
    }
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
  }
}

TEST(ClusterOptions, TheClusterFlagsAreReadAndCheckedWithOneLineReasons) {
  using matchserver::ParseArgs;
  using matchserver::ParsedArgs;
  ParsedArgs p = ParseArgs({"--redis", "10.0.0.5:6380", "--node-id", "eu-1.a_b:2", "--node-ttl", "1.5"});
  ASSERT_EQ(p.what, ParsedArgs::What::Run) << p.message;
  EXPECT_EQ(p.options.redis, "10.0.0.5:6380");
  EXPECT_EQ(p.options.nodeId, "eu-1.a_b:2");
  EXPECT_EQ(p.options.nodeTtl, 1.5);
  EXPECT_EQ(ParseArgs({}).options.redis, "");  // one process by default
  EXPECT_EQ(ParseArgs({}).options.nodeTtl, 3);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--redis"}, "--redis needs a value"},
      {{"--redis", "6379"}, "--redis: '6379' is not HOST:PORT"},
      {{"--redis", ":6379"}, "--redis: ':6379' is not HOST:PORT"},
      {{"--redis", "h:0"}, "--redis: 'h:0' is not HOST:PORT"},
      {{"--redis", "h:70000"}, "--redis: 'h:70000' is not HOST:PORT"},
      {{"--redis", "h:1", "--node-id", "a b"}, "--node-id: 'a b' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--redis", "h:1", "--node-id", "n~1"}, "--node-id: 'n~1' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--redis", "h:1", "--node-id", std::string(65, 'n')},
       "--node-id: '" + std::string(65, 'n') + "' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--node-id", "n1"}, "--node-id needs --redis"},
      {{"--node-ttl", "0"}, "--node-ttl: '0' is not a number of seconds above 0"},
  };
  for (const auto& c : cases) {
    ParsedArgs r = ParseArgs(c.args);
    EXPECT_EQ(r.what, ParsedArgs::What::Error) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_NE(matchserver::Usage().find("--redis HOST:PORT"), std::string::npos);
}

TEST(ClusterMessages, OnlyWellFormedChannelMessagesAreRead) {
  using matchserver::ClusterLink;
  auto s = ClusterLink::Decode("S 0a1b 12 3 -99 1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, 'S');
  EXPECT_EQ(s->epoch, "0a1b");
  EXPECT_EQ(s->room, 12);
  EXPECT_EQ(s->conn, 3);
  EXPECT_EQ(s->score, -99);
  EXPECT_TRUE(s->final);
  auto m = ClusterLink::Decode("M 0a1b 4 12 n2~00cd#7 {\"userName\": \"A b\"}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->peer, "n2~00cd");
  EXPECT_EQ(m->peerConn, 7);
  EXPECT_EQ(m->desc, "{\"userName\": \"A b\"}");
  auto l = ClusterLink::Decode("L 0a1b 12 3 1");
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->tell);
  for (const char* bad : {"", "S", "S ", "S 0a1b 12 3", "S 0a1b 12 3 4", "S 0a1b 12 3 4 2", "S 0a1b 12 3 4 0 1", "S 0a1b 1x 3 4 0", "S 0a1b 99999999999 3 4 0",
                          "L 0a1b 12 3 2", "M 0a1b 4 12 nobody {}", "M 0a1b 4 12 n2#7 {}", "K 0a1b", "K 0a1b 4 5",
                          "X 0a1b 1 2 3", "S0a1b 1 2 3 0"}) {
    EXPECT_FALSE(ClusterLink::Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace mg::net
