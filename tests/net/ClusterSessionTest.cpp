// Cluster mode: a token holds one session across every node.
#include <gtest/gtest.h>

#include "ClusterFixture.h"

namespace mg::net {
namespace {

using namespace test;
using namespace cluster_test;
using matchserver::MatchServer;
using matchserver::ServerOptions;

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

}  // namespace
}  // namespace mg::net
