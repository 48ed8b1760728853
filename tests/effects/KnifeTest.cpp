// The knife-throw game in a real engine: scene, template prefab and trigger contacts.
#include "../module/Fixture.h"
#include "effects/CircleBase.h"
#include "effects/KnifeBase.h"
#include "effects/KnifeMain.h"

using namespace mg;
using namespace mg::test;

namespace {

constexpr const char* kKnifePrefab = R"({"name": "knife", "components": [
  {"type": "Image", "size": [64, 340]}, {"type": "BoxCollider2D", "size": [30, 320], "isTrigger": true},
  {"type": "KnifeBase"}]})";

// The extra text is spliced into the children array right after the first knife, so it must begin
// with a comma. The target at y = 300 and the knives' parent at y = -600 give a throw of 900
// units.
std::string KnifeScene(const std::string& extraKnife = "") {
  return R"({"objects": [{"name": "Canvas", "components": [{"type": "KnifeMain"}], "children": [
   {"name": "Main", "children": [
     {"name": "CircleBg", "position": [0, 300], "components": [{"type": "CircleBase"}]},
     {"name": "KnifeParent", "position": [0, -600], "children": [{"name": "knife", "prefab": "Prefabs/knife"})" +
         extraKnife + R"(]}]}]}]})";
}

class Knife : public ModuleFixture {
 protected:
  // The prefab is written before the scene that refers to it is built. The one step lets KnifeMain
  // run its first frame, in which it looks up the knife, its parent and the target. Until this has
  // run, main is null.
  void Boot(const std::string& scene = KnifeScene()) {
    WriteGameFile("Resources/Prefabs/knife.json", kKnifePrefab);
    Start();
    Build(scene);
    Step(1);
    main = engine->FindComponent<KnifeMain>();
    ASSERT_NE(main, nullptr);
  }
  // One frame of one physics step.
  void Step(int n) {
    for (int i = 0; i < n; ++i) engine->Step(engine->time().fixedDeltaTime);
  }
  // The step between press and release already moves the knife once, so callers count that step as
  // the first. The release itself is seen only in the next step.
  void Tap() {
    engine->input().PointerDown({0, -700});
    Step(1);
    engine->input().PointerUp({0, -700});
  }
  // Uses world positions, so the distance stays comparable after the knife is moved from its
  // parent to the target.
  float ToTarget(KnifeBase* k) { return (k->transform().position() - main->Circle()->transform().position()).Length(); }
  KnifeMain* main = nullptr;
};

TEST_F(Knife, TheFirstFrameFindsTheSceneKnifeItsParentAndTheTarget) {
  Boot();
  ASSERT_NE(main->Knife(), nullptr);
  EXPECT_EQ(main->Knife()->entity().name(), "knife");
  EXPECT_EQ(main->KnifeParent.Get(), &engine->Find("Canvas/Main/KnifeParent")->transform());
  EXPECT_EQ(main->Circle(), engine->Find("Canvas/Main/CircleBg")->GetComponent<CircleBase>());
  ASSERT_NE(main->knifeTemplate, nullptr);
}

TEST_F(Knife, ATapThrowsFiftyUnitsAStepAndTheKnifeSticksWithin369Units) {
  Boot();
  KnifeBase* thrown = main->Knife();
  Tap();
  EXPECT_TRUE(main->move);
  EXPECT_NEAR(ToTarget(thrown), 900 - 50, 0.01);
  int steps = 1;
  while (main->move && steps < 100) Step(1), ++steps;
  // The distance shrinks by 50 a step: 400 after ten steps is still outside 369, and 350 after
  // eleven is inside, so the knife sticks there.
  EXPECT_EQ(steps, 11);
  EXPECT_NEAR(ToTarget(thrown), 350, 0.01);
  ASSERT_EQ(main->KnifeLst.size(), 1u);
  EXPECT_EQ(main->KnifeLst[0].Get(), thrown);
  EXPECT_EQ(thrown->transform().parent(), &main->Circle()->transform());
  KnifeBase* next = main->Knife();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, thrown);
  // A fresh knife has taken the place of the thrown one and is ready for the next tap.
  EXPECT_EQ(next->transform().parent(), main->KnifeParent.Get());
  EXPECT_EQ(Count("??"), 11 + 1);  // one line per throw step, one when it sticks
  Vec3 before = thrown->transform().position();
  Step(5);
  EXPECT_GT((thrown->transform().position() - before).Length(), 10) << "it turns with the target";
  EXPECT_NEAR(ToTarget(thrown), 350, 0.05);
}

TEST_F(Knife, AKnifeTouchingAStuckKnifeFliesToTheCentreAndTapsWaitForIt) {
  Boot();
  engine->Find("Canvas/Main/CircleBg")->GetComponent<CircleBase>()->SetEnabled(false);  // the spot stays below
  Tap();
  while (main->move) Step(1);
  ASSERT_EQ(main->KnifeLst.size(), 1u);
  KnifeBase* second = main->Knife();
  Tap();
  // Bounded so that a contact that never comes fails the assertion below instead of hanging the
  // test.
  int steps = 0;
  while (!main->fly && steps < 40) Step(1), ++steps;
  ASSERT_TRUE(main->fly);
  EXPECT_TRUE(second->coll);
  EXPECT_FALSE(main->move);
  EXPECT_EQ(main->KnifeLst.size(), 1u);
  float turn = second->transform().localEulerAngles().z;
  Tap();  // while it flies: no new throw
  EXPECT_FALSE(main->move);
  // Tap runs exactly one step, and a flying knife turns by 100 degrees in each.
  EXPECT_FLOAT_EQ(second->transform().localEulerAngles().z, turn - 100);
  while (main->fly && steps < 100) Step(1), ++steps;
  EXPECT_FALSE(main->fly);
  // The flight ends near the world origin, not at the target, which sits at y = 300.
  EXPECT_LE(second->transform().position().Length(), 10);
  EXPECT_EQ(second->transform().parent(), nullptr) << "detached where it landed";
  EXPECT_EQ(main->KnifeLst.size(), 1u);
  EXPECT_NE(main->Knife(), second);
}

TEST_F(Knife, AKnifeThatReaches369UnitsSticksEvenIfItTouchedAKnifeInTheSameStep) {
  // Two more knives wait beside the first, 300 units to either side, far enough apart not to touch
  // it.
  Boot(KnifeScene(R"(, {"name": "knife", "position": [300, 0], "prefab": "Prefabs/knife"},
                      {"name": "knife", "position": [-300, 0], "prefab": "Prefabs/knife"})"));
  KnifeBase* thrown = main->Knife();
  // The loop below stops at 419 units or less, one step short of sticking: the knife is then at
  // 400, and the next step brings it to 350.
  Tap();
  while (ToTarget(thrown) > 369 + 50) Step(1);
  // Set by hand, so the contact and the arrival fall in the same step whatever the physics
  // reports.
  thrown->coll = true;  // touched a knife on its way in
  Step(1);
  EXPECT_FALSE(main->move);
  EXPECT_FALSE(main->fly) << "the next knife has not touched anything";
  ASSERT_EQ(main->KnifeLst.size(), 1u);
  EXPECT_EQ(main->KnifeLst[0].Get(), thrown);

  // Again, with the next knife (the third one of the scene) already touched.
  KnifeBase* second = main->Knife();
  ASSERT_NE(second, thrown);
  Tap();
  while (ToTarget(second) > 369 + 50) Step(1);
  KnifeBase* third = nullptr;
  // The first knife now belongs to the target, so skipping the one in flight leaves the knife that
  // is still waiting.
  for (Transform* c : main->KnifeParent->children())
    if (c != &second->transform()) third = c->entity().GetComponent<KnifeBase>();
  ASSERT_NE(third, nullptr);
  third->coll = true;
  Step(1);
  EXPECT_EQ(main->KnifeLst.size(), 2u);
  // The second knife sticks, which makes the third the current one; its contact flag is then what
  // starts the flight, although it was never thrown.
  EXPECT_TRUE(main->fly) << "the bounce goes to the next knife";
  EXPECT_EQ(main->Knife(), third);
}

}  // namespace

namespace {

// Skips Boot on purpose: the scene holds only KnifeMain, with no prefab, knives or target, so main
// has to be looked up here. The tap and the steps after it must run with nothing to throw and
// leave the list empty.
TEST_F(Knife, WithoutKnivesOrTargetATapDoesNothingHarmful) {
  Start();
  Build(R"({"objects": [{"name": "Canvas", "components": [{"type": "KnifeMain"}]}]})");
  Step(1);
  main = engine->FindComponent<KnifeMain>();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->knifeTemplate, nullptr);
  Tap();
  Step(3);
  EXPECT_FALSE(main->move);
  EXPECT_TRUE(main->KnifeLst.empty());
}

}  // namespace
