// QVUserInfo's debug profile and QVClient's token.
#include "MatchFixture.h"

using namespace mg;
using namespace mg::test;

TEST(QVUser, TheDebugProfileIsSharedAndItsStatusReads) {
  EXPECT_EQ(QVUserInfo::FetchUserInfo(), QVUserInfo::FetchUserInfo());
  struct {
    int profile;
    bool logined, legal;
  } cases[] = {{0, true, true}, {1, true, true}, {2, false, false}, {3, true, true}};
  for (auto& c : cases) {
    auto u = QVUserInfo::DebugProfile(c.profile);
    EXPECT_EQ(u->isLogined(), c.logined) << c.profile;
    EXPECT_EQ(u->isLegal(), c.legal) << c.profile;
    EXPECT_EQ(u->map.at("trophyNum"), 1111);
    EXPECT_EQ(u->inviteCode.size(), 8u);
  }
  // Status 2 alone counts as logged in but not legal, while debug profile 2 in the table fails
  // both checks, so a profile number must not be read as a status.
  QVUserInfo two;
  two.status = 2;
  EXPECT_TRUE(two.isLogined());
  EXPECT_FALSE(two.isLegal());
  EXPECT_FALSE(QVUserInfo::UpdateUserInfo(nullptr));
  for (auto t : kQVDebugTokens) {
    // Index 170 is the second-last of 172 characters, so these three checks together require each
    // token to end in exactly one '='.
    EXPECT_EQ(t.size(), 172u);
    EXPECT_EQ(t.back(), '=');
    EXPECT_NE(t[170], '=');
  }
  std::string token = QVClient::Token();
  EXPECT_NE(std::find(kQVDebugTokens.begin(), kQVDebugTokens.end(), token), kQVDebugTokens.end());
}
