// Pairing in the lobby: two waiting players learn each other.
#include <gtest/gtest.h>

#include "MatchServerFixture.h"


namespace mg::net {
namespace {

using namespace test;
using namespace server_test;
using matchserver::ServerOptions;

TEST_F(MatchServerTest, PairedClientsLearnEachOther) {
  BlockingClient a(server->Port()), b(server->Port());
  a.SendMsg(Login("tok-alice"));
  b.SendMsg(Login("tok-anon"));
  ASSERT_EQ(ReadCode(a).code, 10020);
  ASSERT_EQ(ReadCode(b).code, 10020);
  a.SendMsg(Match("tok-alice"));
  b.SendMsg(Match("tok-anon"));
  auto ra = ReadCode(a);
  auto rb = ReadCode(b);
  ASSERT_EQ(ra.code, 10021);
  ASSERT_EQ(rb.code, 10021);
  auto ofB = RspMatch::Parse(ra.data.value());  // what a learns about b
  auto ofA = RspMatch::Parse(rb.data.value());
  EXPECT_EQ(ofB.roomId, ofA.roomId);
  EXPECT_GT(ofB.roomId, 0);
  EXPECT_EQ(ofA.userName, "Alice");
  EXPECT_EQ(ofA.gender, 2);
  EXPECT_EQ(ofA.avatar, "http://127.0.0.1:1/alice.png");
  EXPECT_EQ(ofB.userName, "Player 2");  // a user without a name: defaults
  EXPECT_EQ(ofB.gender, 1);
  EXPECT_EQ(ofB.avatar, server->AvatarUrl("male"));
}

}  // namespace
}  // namespace mg::net
