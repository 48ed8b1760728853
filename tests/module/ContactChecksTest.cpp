// CollisionCheck and TriggerCheck: contact reports to Lua (one test covers the two together).
#include "ControllerFixture.h"
#include "minigame/CollisionCheck.h"
#include "minigame/TriggerCheck.h"

using namespace mg;
using namespace mg::test;

TEST_F(Controller, CollisionAndTriggerChecks) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString(R"(
    log = {}
    local function body(name, x, trigger, tag)
      local e = engine.CreateEntity(name)
      e.tag = tag
      e.transform.position = engine.Vec3(x, 0, 0)
      local c = e:AddComponent("BoxCollider2D")
      c.size = engine.Vec2(100, 100)
      c.isTrigger = trigger
      return e
    end
    local dart = body("Dart", 0, false, "Dart")
    local rb = dart:AddComponent("Rigidbody2D")
    rb.gravityScale = 0
    local cc = dart:AddComponent("CollisionCheck")
    cc.targetTag = "Board"
    cc.successCallBack = function(other) log[#log + 1] = "hit " .. other.name end
    body("Board", 60, false, "Board")
    local probe = body("Probe", 1000, true, "Probe")
    local tc = probe:AddComponent("TriggerCheck")
    tc.targetTag = "Coin"
    tc.successCallBack = function(other, me) log[#log + 1] = other.name .. ">" .. me.name end
    tc.failedCallBack = function() log[#log + 1] = "miss" end
    body("Coin", 1040, false, "Coin")
    body("Rock", 960, false, "Rock")
    local quiet = body("Quiet", -1000, false, "Dart")
    quiet:AddComponent("Rigidbody2D").gravityScale = 0
    quiet:AddComponent("CollisionCheck").targetTag = "Board"
    body("Wall", -1040, false, "Wall")
  )",
               "contacts");
  // The frames let the physics report the contacts. The boxes are 100 wide: Dart covers x -50 to
  // 50 and Board 10 to 110, so they overlap from the start. Probe (950 to 1050) likewise overlaps
  // both Coin (from 990) and Rock (up to 1010).
  Frames(3);
  // Position 0 means the dart's hit opens the log; the order of the two probe entries is left open
  // below.
  EXPECT_EQ(Global("table.concat(log, ',')").find("hit Board"), 0u);
  std::string log = Global("table.concat(log, ',')");
  EXPECT_NE(log.find("Coin>Probe"), std::string::npos) << log;
  // Rock's tag is not Coin, so its contact goes to the failed callback.
  EXPECT_NE(log.find("miss"), std::string::npos) << log;
  // Dart touches its target tag and logs 1; Quiet looks for Board but touches Wall and logs 0.
  // Quiet has no callbacks, so its contact adds nothing to the Lua log.
  EXPECT_TRUE(Logged("CollisionCheck1"));
  EXPECT_TRUE(Logged("CollisionCheck0")) << "a non-matching contact without a failed callback only logs";
}

// Lua hears contacts begin and end with the other object, the point and the normal, next to
// the hit and miss callbacks that stay as they are; a ball with bounciness comes back.
TEST_F(Controller, ContactCallbacksCarryTheContactAndExits) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString(R"(
    log = {}
    local wall = engine.CreateEntity("Wall")
    wall.tag = "Wall"
    wall.transform.position = engine.Vec3(0, 0, 0)
    local wc = wall:AddComponent("BoxCollider2D")
    wc.size = engine.Vec2(100, 400)
    local ball = engine.CreateEntity("Ball")
    ball.transform.position = engine.Vec3(-200, 0, 0)
    local rb = ball:AddComponent("Rigidbody2D")
    rb.gravityScale = 0
    local c = ball:AddComponent("CircleCollider2D")
    c.radius = 25
    c.bounciness = 1
    c.friction = 0
    assert(c.bounciness == 1 and c.friction == 0)
    rb.continuous = true
    rb.velocity = engine.Vec2(600, 0)
    local cc = ball:AddComponent("CollisionCheck")
    cc.targetTag = "Wall"
    cc.successCallBack = function(other) log[#log + 1] = "hit " .. other.name end
    cc.enterCallBack = function(c) log[#log + 1] = string.format("enter %s %.0f,%.0f n=%.0f,%.0f", c.gameObject.name, c.point.x, c.point.y, c.normal.x, c.normal.y) end
    cc.exitCallBack = function(c) log[#log + 1] = "exit " .. c.gameObject.name end
    ballBody = rb
  )",
               "contacts");
  // The ball's centre starts at -200 and touches when it is 25 away from the wall's face at -50,
  // so it travels 125 units at 600 per second, about 0.2 s. The rest of the second lets it leave
  // again, which the exit entry needs.
  Seconds(1);
  // The whole log is compared, so a repeated hit or enter would fail. The point lies on the wall's
  // left face, the normal points from the wall toward the ball, and the hit callback runs before
  // the enter callback.
  EXPECT_EQ(Global("table.concat(log, ',')"), "hit Wall,enter Wall -50,0 n=-1,0,exit Wall");
  EXPECT_EQ(Global("ballBody.velocity.x < -550"), "true") << "bounced back at full speed";
}
