// DestroySelf: an object that goes after its delay.
#include "ControllerFixture.h"
#include "minigame/DestroySelf.h"

using namespace mg;
using namespace mg::test;

TEST_F(Controller, DestroySelfUsesTheDelaySetInTheSameFrame) {
  Boot();
  MiniGameController::Instance->luaState().DoString(R"(
    local e = engine.CreateEntity("Spark")
    local d = e:AddComponent("DestroySelf")
    assert(d.destroyTime == 1)
    d.destroyTime = 0.25
    spark = e
  )",
                                                   "destroy");
  // The component starts with a delay of 1 s and the script shortens it to 0.25 s. Alive after 0.2
  // s and gone after 0.35 s shows that the new value is used.
  Seconds(0.2);
  EXPECT_EQ(Global("IsAlive(spark)"), "true");
  Seconds(0.15);
  EXPECT_EQ(Global("IsAlive(spark)"), "false");
}
