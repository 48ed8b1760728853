// PlayUpdate: a tap on the playfield is a throw.
#include "ControllerFixture.h"
#include "minigame/PlayUpdate.h"

using namespace mg;
using namespace mg::test;

TEST_F(Controller, TapsThrowOnlyOnThePlayfield) {
  Boot();
  trace.clear();
  Tap({0, 300});
  ASSERT_EQ(Lua("Pipsling.DartShoot"), 1);
  EXPECT_TRUE(Logged("no ui"));
  auto shot = std::find(trace.begin(), trace.end(), "lua> Pipsling.DartShoot");
  EXPECT_NE(std::find(shot, trace.end(), "audio> DartShoot"), trace.end()) << "the Lua call first, the sound second";
  trace.clear();
  Tap({0, -300});  // the play button
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 0);
  MiniGameController::ShowWin = true;
  Tap({0, 300});
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 0);
}

// A tap's position reaches the game through the input while Pipsling.DartShoot runs.
TEST_F(Controller, DartShootReadsTheTapPositionFromTheInput) {
  Boot("Pipsling = {}; function Pipsling.SetDartSprite() end; "
       "function Pipsling.DartShoot() local p = engine.Input.pointerPosition; TAP = p.x .. ',' .. p.y end");
  Tap({120, 300});
  EXPECT_EQ(Global("TAP"), "120,300");
}
