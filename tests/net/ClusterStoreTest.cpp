// Cluster mode: the nodes and the store they share: a node that dies, a store that goes away and
// comes back, a node id in use, a store that asks for a password.
#include <gtest/gtest.h>

#include <regex>

#include "ClusterFixture.h"
#include "sdk/QVDebugTokens.h"

namespace mg::net {
namespace {

using namespace test;
using namespace cluster_test;
using matchserver::MatchServer;
using matchserver::ServerOptions;

// Takes away a part of the cluster while players are connected and checks who is told, who plays
// on and what is left in the store. A node is killed, the store is stopped and started again, a
// node id is claimed twice, and a password is right, wrong or absent. Two things hold throughout:
// a node without the store refuses logins with "service unavailable", and rooms that lie on one
// node do not depend on it.
TEST_F(ClusterTest, ANodeKilledMidRoomIsNoticedAndTheOthersServeOn) {
  MatchServer& n1 = Node("n1");
  // The child's log joins the fixture's list, so it is printed if the test fails. From here on
  // logs has one entry more than nodes.
  logs.push_back(std::make_unique<ServerLog>());
  ServerLog& deadLog = *logs.back();
  // A process of its own, because SIGKILL would take the test down with an in-process node. The
  // short --node-ttl lets the others notice the death soon.
  Child dead({MatchBin(), "--port", "0", "--http-port", "0", "--redis", redis.address(), "--node-id", "n3", "--users",
              usersFile, "--node-ttl", "1"},
             deadLog);
  ASSERT_TRUE(deadLog.WaitFor(Joined("n3")));
  std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
  int port = 0;
  // Port 0 lets the system choose, so the real port has to be read back from the child's log.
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
  // Cy must be in the shared queue before the kill, or the check that dead queue places are
  // dropped would prove nothing.
  ASSERT_TRUE(deadLog.WaitUntil([&] { return deadLog.Count("(Cy) waits for an opponent") == 1; }));

  dead.Kill(SIGKILL);
  // The delay is only recorded as a test property; no limit is set on it.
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
  // rfind(x, 0) == 0 asks whether the text starts with x. The store names a node by its id, a ~
  // and a further part, so only the start can be known here.
  EXPECT_EQ(redis.Command({"SMEMBERS", "mg:nodes"}).rfind("n1~", 0), 0u);

  // n1 serves on: Di is not paired with the dead node's Cy, but with Ed.
  BlockingClient d(n1.Port()), e(n1.Port());
  LogIn(d, "tok-d");
  d.SendMsg(Match("tok-d"));
  ASSERT_TRUE(Log(0).WaitFor("client #2 (Di) waits for an opponent"));
  LogIn(e, "tok-bob");  // the dead node's session is free
  e.SendMsg(Match("tok-bob"));
  int next = Matched(d, e);
  // Losing a node must not set the room counter back, or a new room could share its id with an
  // older one.
  EXPECT_GT(next, room);
  d.SendMsg(Score(next, "tok-d", 8));
  EXPECT_EQ(ReadScore(e, next), 8);
}

TEST_F(ClusterTest, WithoutTheStoreLocalRoomsPlayOnAndLoginsAreRefusedUntilItIsBack) {
  MatchServer& n1 = Node("n1");
  MatchServer& n2 = Node("n2");
  BlockingClient a(n1.Port()), b(n1.Port()), c(n1.Port()), d(n2.Port());
  int local = -1;
  // Both clients are on n1, so despite the helper's name this room is local. The one between c and
  // d spans both nodes.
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
  // This score goes from a to b within n1, so it must arrive while the store is down.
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
    // The first such line dates from the start of the test, so a plain WaitFor would pass at once.
    // The second one shows the rejoin.
    ASSERT_TRUE(Log(i).WaitUntil([&] { return Log(i).Count(joined) == 2; }));
  }
  b.SendMsg(Score(local, "tok-bob", 2));
  EXPECT_EQ(ReadScore(a, local), 2);
  // Alice never logged in again: n1 itself has to write her session back into the empty store. It
  // is polled because that may come a little after the joined line.
  EXPECT_TRUE(redis.WaitUntil([&] { return redis.Command({"GET", "mg:session:tok-alice"}).rfind("n1~", 0) == 0; }));

  BlockingClient x(n1.Port()), y(n2.Port());
  LogIn(x, "tok-x");
  LogIn(y, "tok-e");
  x.SendMsg(Match("tok-x"));
  // The refused login used up a number as well: a, b and c are #1 to #3, refused is #4 and x is
  // #5.
  ASSERT_TRUE(Log(0).WaitFor("client #5 (Xu) waits for an opponent"));
  y.SendMsg(Match("tok-e"));
  int room = Matched(x, y);
  EXPECT_GT(room, cross);  // room ids count on past those still in use
  x.SendMsg(Score(room, "tok-x", 4));
  y.SendMsg(Score(room, "tok-e", 9));
  EXPECT_EQ(ReadScore(y, room), 4);
  EXPECT_EQ(ReadScore(x, room), 9);
}

TEST_F(ClusterTest, ANodeIdInUseWaitsUntilItsHolderHasLeft) {
  Node("n1");
  // Passing false skips the wait for the joined line, which cannot come while the first node holds
  // the id.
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
  // The store needs a password here, so the test starts its own and does without the fixture.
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
    // Declared before the node so that it outlives it; the node writes to this log until it is
    // destroyed at the end of each turn.
    ServerLog log;
    auto node = StartServer(o, log);
    if (k.joins) {
      ASSERT_TRUE(log.WaitFor("joined the cluster store at " + redis.address() + " as node pw"));
      BlockingClient c(node->Port());
      // No users file is set for this node, so the login uses a debug token, which the server
      // knows anyway.
      c.SendMsg(Login(std::string(kQVDebugTokens[0])));
      EXPECT_EQ(ReadCode(c).code, 10020);
    } else {
      ASSERT_TRUE(log.WaitForPrefix("cannot reach the cluster store at " + redis.address() + " ("));
      BlockingClient c(node->Port());
      c.SendMsg(Login(std::string(kQVDebugTokens[0])));
      EXPECT_EQ(ReadCode(c).msg, "service unavailable");
    }
    // Looking for a part of the password also catches a shortened copy in the log.
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace mg::net
