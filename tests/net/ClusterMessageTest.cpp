// The messages of a node's cluster channel.
#include <gtest/gtest.h>

#include "ClusterLink.h"

namespace mg::net {
namespace {

// Feeds text messages to ClusterLink::Decode, which gives back the fields of a well-formed S, M or
// L message and nothing for a malformed one.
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
  // "n2~00cd#7" splits at the # into peer and connection. The description is the rest of the line,
  // so its spaces must survive.
  auto m = ClusterLink::Decode("M 0a1b 4 12 n2~00cd#7 {\"userName\": \"A b\"}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->peer, "n2~00cd");
  EXPECT_EQ(m->peerConn, 7);
  EXPECT_EQ(m->desc, "{\"userName\": \"A b\"}");
  auto l = ClusterLink::Decode("L 0a1b 12 3 1");
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->tell);
  // Among these are missing and surplus fields, a flag of 2, a number with a letter in it, and
  // 99999999999, which does not fit a 32-bit int.
  for (const char* bad : {"", "S", "S ", "S 0a1b 12 3", "S 0a1b 12 3 4", "S 0a1b 12 3 4 2", "S 0a1b 12 3 4 0 1", "S 0a1b 1x 3 4 0", "S 0a1b 99999999999 3 4 0",
                          "L 0a1b 12 3 2", "M 0a1b 4 12 nobody {}", "M 0a1b 4 12 n2#7 {}", "K 0a1b", "K 0a1b 4 5",
                          "X 0a1b 1 2 3", "S0a1b 1 2 3 0"}) {
    EXPECT_FALSE(ClusterLink::Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace mg::net
