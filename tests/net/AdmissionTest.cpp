// Who gets to play: logins, tokens, one session per token, and requests from outsiders.
#include <gtest/gtest.h>

#include <httplib.h>

#include "MatchServerFixture.h"
#include "net/ReqUpdateScore.h"
#include "sdk/QVDebugTokens.h"

namespace mg::net {
namespace {

using namespace test;
using namespace server_test;
using matchserver::ServerOptions;

// Talks to one match server per test through blocking clients on real sockets, then judges it by
// the frames the clients get back and the lines in its log. Clients are numbered in the log in the
// order they connect, so the order in which a test makes them decides which "client #n" it
// expects. Waiting for a log line also serves as a barrier between connections, whose messages
// have no order among themselves.
TEST_F(MatchServerTest, LoginIsAnsweredWith10020) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  auto rsp = ReadCode(c);
  EXPECT_EQ(rsp.code, 10020);
  const Bytes& h = c.lastHead();
  // The head is compared as raw bytes, so a change in the reply's layout fails here even if both
  // ends of the code still agree with each other.
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 7), (Bytes{1, 2, 3, 4, 1, 1, 100}));
  EXPECT_EQ(h[11], 0xFF);
  EXPECT_TRUE(log.Has("client #1 (Alice) logged in"));
}

TEST_F(MatchServerTest, ScoresFromOutsidersAreDropped) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  BlockingClient loner(server->Port()), stranger(server->Port());
  loner.SendMsg(Login("tok-x"));
  ASSERT_EQ(ReadCode(loner).code, 10020);
  loner.SendMsg(Score(room, "tok-x", 999));
  stranger.SendMsg(Score(room, "tok-y", 998));
  a.SendMsg(Score(room, "tok-bob", 997));  // a member, but another player's token
  // These three waits make sure the server has handled every bad score before the good one is
  // sent. The bad ones come over three connections, so without the waits a late 999 or 998 could
  // be relayed after 7 and go unseen.
  ASSERT_TRUE(log.WaitFor("client #3 (Player 3): dropped a score for room 1, which it is not in"));
  ASSERT_TRUE(log.WaitFor("client #4: dropped a score from a connection that never logged in"));
  ASSERT_TRUE(log.WaitFor("client #1 (Alice): dropped a score carrying another player's token"));
  a.SendMsg(Score(room, "tok-alice", 7));
  EXPECT_EQ(ReqUpdateScore::Parse(b.Read().body).msg, 7);  // the first thing b hears
}

TEST_F(MatchServerTest, ALoginWithAnUnknownTokenGetsOneRefusalAndTheConnectionEnds) {
  // One token that no user has, and no token at all: both must be refused alike. Each turn opens a
  // new connection, hence clients #1 and #2 in the log.
  for (std::optional<std::string> token : {std::optional<std::string>("tok-guess"), std::optional<std::string>()}) {
    BlockingClient c(server->Port());
    c.SendMsg(Login(token));
    c.SendMsg(Match(token));  // nothing more is answered
    auto rsp = ReadCode(c);
    EXPECT_EQ(rsp.code, 10040);
    EXPECT_FALSE(rsp.data);
    EXPECT_TRUE(c.WaitClosed());
  }
  EXPECT_TRUE(log.Has("client #1: refused a login with an unknown token"));
  EXPECT_TRUE(log.Has("client #1 disconnected: login refused"));
  EXPECT_TRUE(log.Has("client #2: refused a login with an unknown token"));
}

TEST_F(MatchServerTest, TheDebugTokensAreKnownAndTheirAvatarsServed) {
  BlockingClient a(server->Port()), b(server->Port());
  std::string ta(kQVDebugTokens[0]), tb(kQVDebugTokens[1]);
  MatchPair(a, ta, b, "tok-pip");
  EXPECT_TRUE(log.Has("client #1 (Ada) logged in"));
  BlockingClient c(server->Port()), d(server->Port());
  // ta logs in again on d although a logged in with it above, so this pairing also relies on the
  // newer login being accepted.
  int room = MatchPair(c, tb, d, ta);
  (void)room;
  EXPECT_TRUE(log.Has("client #3 (Bram) logged in"));
  httplib::Client http("127.0.0.1", server->HttpPort());
  for (const char* name : {"pip", "nova", "kit", "moss"}) {
    auto res = http.Get((std::string("/avatar/") + name + ".png").c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 200) << name;
  }
}

TEST_F(MatchServerTest, ASecondLoginEndsTheOlderSessionAndNobodyMeetsHimself) {
  BlockingClient first(server->Port());
  first.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(first).code, 10020);
  first.SendMsg(Match("tok-alice"));
  // Alice must already be queued when her second login arrives, or the test would not show that
  // the old queue place goes away with the old session.
  ASSERT_TRUE(log.WaitFor("client #1 (Alice) waits for an opponent"));
  BlockingClient second(server->Port());
  second.SendMsg(Login("tok-alice"));
  second.SendMsg(Match("tok-alice"));
  auto told = ReadCode(first);
  EXPECT_EQ(told.code, ReplyCode::kUnknownToken);
  EXPECT_EQ(told.msg, "logged in elsewhere");
  EXPECT_TRUE(first.WaitClosed());
  EXPECT_TRUE(log.WaitFor("client #1 (Alice) disconnected: its token logged in again"));
  ASSERT_EQ(ReadCode(second).code, 10020);
  ASSERT_TRUE(log.WaitFor("client #2 (Alice) waits for an opponent"));
  // Had the first session's queue place survived, the second Match would have paired Alice with
  // herself and logged a room. The wait above shows that this request has been handled by now.
  EXPECT_FALSE(log.HasPrefix("room "));

  // Someone else meets the newer session; a third login of the token ends that one, in its room.
  BlockingClient bob(server->Port());
  bob.SendMsg(Login("tok-bob"));
  ASSERT_EQ(ReadCode(bob).code, 10020);
  bob.SendMsg(Match("tok-bob"));
  EXPECT_EQ(RspMatch::Parse(ReadCode(bob).data.value()).userName, "Alice");
  EXPECT_EQ(RspMatch::Parse(ReadCode(second).data.value()).userName, "鲍勃");
  BlockingClient third(server->Port());
  third.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(third).code, 10020);
  EXPECT_EQ(ReadCode(second).code, ReplyCode::kUnknownToken);
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(ReadCode(bob).code, ReplyCode::kOpponentLeft);
  // Only bob and third remain connected. The counts are polled because the server may still be
  // tidying up when the clients have read their last replies.
  EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 2 && server->Stats().rooms == 0; }));
}

}  // namespace
}  // namespace mg::net
