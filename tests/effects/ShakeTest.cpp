/*
 * Steps an engine frame by frame and checks that the shake and turn components keep an entity's
 * transform within bounds. Enabling the shake component starts endless tweens around the current
 * local position, and disabling or killing it stops them where they are. Its settings are read at
 * the enable, so the tests disable it, change the fields and enable it again. A killed tween is
 * still counted until the next engine step.
 */
#include <gtest/gtest.h>

#include "effects/CircleBase.h"
#include "effects/DOShake.h"
#include "platform/core/Engine.h"
#include "platform/tween/TweenManager.h"

using namespace mg;

namespace {

EngineOptions Seeded() {
  EngineOptions o;
  o.seed = 7;  // shake points are random: a fixed seed keeps the amplitude checks repeatable
  return o;
}

class Shake : public ::testing::Test {
 protected:
  Engine engine{Seeded()};
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step(1.0 / 60);
  }
};

TEST_F(Shake, AZeroValueShakesTwentyFiveUnitsOnYAndNoRotationTweenForZero) {
  Entity* e = engine.CreateEntity("Board");
  e->transform().SetLocalPosition({100, 200, 0});
  DOShake* s = e->AddComponent<DOShake>();
  // AddComponent has already enabled the component, and a zero shakeValue was replaced by the
  // default during that call.
  EXPECT_EQ(s->shakeValue, (Vec3{0, 25, 0}));
  EXPECT_TRUE(s->shakeTween.IsActive());
  EXPECT_FALSE(s->shakeTween2.IsActive());
  EXPECT_EQ(engine.tweens().Count(), 1u);
  float lo = 1e9, hi = -1e9;
  for (int i = 0; i < 150; ++i) {  // more than two cycles: the loop never ends
    Frames(1);
    Vec3 p = e->transform().localPosition();
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.z, 0);
    lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  }
  // The shake swings around the start height of 200 by at most 25, hence 175 to 225; the 1e-3
  // absorbs float rounding.
  EXPECT_GE(lo, 175 - 1e-3);
  EXPECT_LE(hi, 225 + 1e-3);
  EXPECT_GT(hi - lo, 5) << "it moved";
  EXPECT_TRUE(s->shakeTween.IsActive());
}

TEST_F(Shake, ARotationValueAddsARotationShakeAboutZ) {
  Entity* e = engine.CreateEntity("Board");
  DOShake* s = e->AddComponent<DOShake>();
  // Adding the component started a shake with the default values. The new ones need a fresh enable
  // to count.
  s->SetEnabled(false);
  s->rotateValue = 8;
  s->duration = 0.5f;
  s->SetEnabled(true);
  EXPECT_TRUE(s->shakeTween2.IsActive());
  Frames(1);  // the first enable's shake, killed, leaves at this update
  // One tween for the position and one for the rotation.
  EXPECT_EQ(engine.tweens().Count(), 2u);
  float most = 0;
  // 40 frames last about 0.67 s, longer than the 0.5 s duration, so the check also covers the step
  // into the next cycle.
  for (int i = 0; i < 40; ++i) {
    Frames(1);
    Vec3 r = e->transform().localEulerAngles();
    EXPECT_EQ(r.x, 0);
    most = std::max(most, std::fabs(r.z));
  }
  EXPECT_GT(most, 0.5f);
  EXPECT_LE(most, 8 + 1e-3);
}

TEST_F(Shake, KillLeavesTheObjectAndARestartShakesFromWhereItIsNow) {
  Entity* e = engine.CreateEntity("Board");
  DOShake* s = e->AddComponent<DOShake>();
  Frames(10);
  Vec3 left = e->transform().localPosition();
  s->KillShake();
  EXPECT_FALSE(s->shakeTween.IsActive());
  Frames(5);
  EXPECT_EQ(e->transform().localPosition(), left) << "not snapped back";
  s->SetEnabled(false);
  e->transform().SetLocalPosition({300, -40, 0});
  s->shakeValue = {10, 0, 0};  // takes effect at the next enable
  s->SetEnabled(true);
  for (int i = 0; i < 90; ++i) {
    Frames(1);
    Vec3 p = e->transform().localPosition();
    EXPECT_EQ(p.y, -40);
    // The new centre is 300, so x stays within 290 to 310. Y has no amplitude now and must hold
    // -40 exactly.
    EXPECT_NEAR(p.x, 300, 10 + 1e-3);
  }
  s->SetEnabled(false);
  EXPECT_EQ(engine.tweens().Count(), 1u) << "killed tweens leave at the next update";
  Frames(1);
  EXPECT_EQ(engine.tweens().Count(), 0u);
}

TEST_F(Shake, ScriptSetExtremesStayBounded) {
  Entity* e = engine.CreateEntity("Board");
  DOShake* s = e->AddComponent<DOShake>();
  s->SetEnabled(false);
  s->duration = 1e9f;  // vibrato x duration points would not fit in memory
  s->vibrato = 1000;
  // The negative randomness is out of range on purpose, and must neither stop the tween nor widen
  // the 25 unit bound.
  s->randomness = -5;
  s->rotateValue = 3;
  s->SetEnabled(true);
  Frames(3);
  EXPECT_TRUE(s->shakeTween.IsActive());
  EXPECT_LE(std::fabs(e->transform().localPosition().y), 25 + 1e-3);
}

TEST(Circle, TurnsThreeDegreesBackEachFrame) {
  Engine engine;
  Entity* e = engine.CreateEntity("CircleBg");
  e->AddComponent<CircleBase>();
  for (int i = 0; i < 4; ++i) engine.Step(1.0 / 30);  // per frame, whatever the frame time
  // Four frames of -3 degrees make -12. The angle comes back signed here, not as 348.
  EXPECT_FLOAT_EQ(e->transform().localEulerAngles().z, -12);
}

}  // namespace
