// Constant: the off-screen X of the panel slides.
#include "ControllerFixture.h"
#include "minigame/Constant.h"

using namespace mg;
using namespace mg::test;

TEST_F(Controller, ScreenWidthConstant) {
  EXPECT_EQ(Constant::Compute(1080), -1080);
  // The result is not simply the negated width: 1080 and 1440 come back negated, but 720 gives
  // -1440, which is twice its width.
  EXPECT_EQ(Constant::Compute(720), -1440);
  EXPECT_EQ(Constant::Compute(1440), -1440);
}

TEST_F(Controller, ScreenWidthFollowsTheEngineThatAsks) {
  auto options = [&](const char* name, int width) {
    EngineOptions o;
    o.persistentDataPath = (root / name).string();
    o.screenWidth = width;
    return o;
  };
  Engine narrow(options("narrow", 720));
  Engine wide(options("wide", 1440));
  Engine plain(options("plain", 1080));
  // Three engines are alive at once and are asked out of build order, so a width remembered from
  // the last one built (1080) would fail here.
  EXPECT_EQ(Constant::ScreenWidth(narrow), -1440);
  EXPECT_EQ(Constant::ScreenWidth(plain), -1080);
  EXPECT_EQ(Constant::ScreenWidth(wide), -1440);
  wide.SetScreenSize(1280, 1920);
  EXPECT_EQ(Constant::ScreenWidth(wide), -1280);
}
