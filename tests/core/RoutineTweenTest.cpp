/*
 * Drives coroutines and tweens by stepping an engine at 60 frames a second and checks what they
 * have written after a known number of frames. Routines are started on a Host component and end
 * when its entity is deactivated or destroyed. Tweens come from the engine's manager and write to
 * a transform or label as frames pass. The tests hand in locals by pointer or reference, so these
 * must outlive the last frame that runs the routine or tween.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

using namespace mg;

namespace {
struct Host : Component {};

// Never ends by itself. The count is one for the start plus one for each frame it is resumed in.
Routine Counter(int* steps) {
  for (;;) {
    ++*steps;
    co_await NextFrame();
  }
}

Routine Timed(std::vector<double>* at, Engine* e) {
  at->push_back(e->time().time);
  co_await WaitSeconds(0.5);
  at->push_back(e->time().time);
}

Routine Child(int* out) {
  co_await WaitSeconds(0.1);
  *out = 7;
}

Routine Parent(int* out, bool* after) {
  co_await Child(out);
  *after = true;
}

// Waits a frame first, so the exception is raised while the engine steps and not inside
// StartRoutine.
Routine Throws() {
  co_await NextFrame();
  throw std::runtime_error("boom");
}

// Half a second is 30 of these frames. Timing tests look shortly before and after that, so
// rounding in the summed 1/60 steps can't decide the result.
void Frames(Engine& e, int frames) {
  for (int i = 0; i < frames; ++i) e.Step(1.0 / 60);
}
}  // namespace

TEST(Routines, RunToTheFirstWaitThenOncePerFrame) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  int steps = 0;
  h->StartRoutine(Counter(&steps));
  // The body has already run to its first co_await when StartRoutine returns, hence 1 before any
  // frame.
  EXPECT_EQ(steps, 1);
  Frames(engine, 3);
  EXPECT_EQ(steps, 4);
}

TEST(Routines, WaitSecondsUsesPlayTime) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  std::vector<double> at;
  auto handle = h->StartRoutine(Timed(&at, &engine));
  // 29 frames are about 0.483 s, short of the 0.5 s wait; the two that follow make about 0.517 s.
  Frames(engine, 29);
  EXPECT_EQ(at.size(), 1u);
  Frames(engine, 2);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(at[1] - at[0], 0.5);
  EXPECT_TRUE(handle.Done());
}

TEST(Routines, AwaitingAnotherRoutine) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  int out = 0;
  bool after = false;
  h->StartRoutine(Parent(&out, &after));
  // Five frames are 0.083 s, less than the child's 0.1 s; fifteen are 0.25 s. The parent goes on
  // only after the child has ended.
  Frames(engine, 5);
  EXPECT_FALSE(after);
  Frames(engine, 10);
  EXPECT_EQ(out, 7);
  EXPECT_TRUE(after);
}

TEST(Routines, StopWithTheirOwner) {
  Engine engine;
  Entity* e = engine.CreateEntity("H");
  Host* h = e->AddComponent<Host>();
  int a = 0, b = 0;
  h->StartRoutine(Counter(&a));
  e->SetActive(false);
  Frames(engine, 3);
  EXPECT_EQ(a, 1) << "deactivation stops routines";
  e->SetActive(true);
  h->StartRoutine(Counter(&b));
  Frames(engine, 2);
  EXPECT_EQ(b, 3);
  engine.Destroy(e);
  Frames(engine, 1);
  EXPECT_EQ(b, 4) << "the entity lives to the end of that frame";
  Frames(engine, 3);
  EXPECT_EQ(b, 4) << "destruction stops routines";
  EXPECT_EQ(engine.routines().Count(), 0u);
}

TEST(Routines, StopAllOnAComponent) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  int a = 0, b = 0;
  h->StartRoutine(Counter(&a));
  h->StartRoutine(Counter(&b));
  h->StopAllRoutines();
  Frames(engine, 2);
  // Each counter ran once at its start, so the sum is 1 + 1; the two frames after the stop add
  // nothing.
  EXPECT_EQ(a + b, 2);
}

TEST(Routines, AnErrorEndsOnlyThatRoutine) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  LogCapture log(engine.log());
  int steps = 0;
  h->StartRoutine(Throws());
  h->StartRoutine(Counter(&steps));
  Frames(engine, 3);
  EXPECT_TRUE(log.Contains("Routine failed: boom"));
  // The counter shares its component with the failing routine and was started after it, yet still
  // gets its three frames: 1 + 3.
  EXPECT_EQ(steps, 4);
}

TEST(Routines, WaitForAnOperation) {
  Engine engine;
  Host* h = engine.CreateEntity("H")->AddComponent<Host>();
  auto op = std::make_shared<AsyncOp>();
  bool done = false;
  // The pointer and the flag are parameters, not captures: a coroutine copies its parameters into
  // its frame, while captures live in the lambda object, which is gone after this statement.
  h->StartRoutine([](std::shared_ptr<AsyncOp> o, bool* d) -> Routine {
    co_await WaitFor(o);
    *d = true;
  }(op, &done));
  Frames(engine, 3);
  EXPECT_FALSE(done);
  op->Complete();
  Frames(engine, 1);
  EXPECT_TRUE(done);
}

TEST(Tweens, MoveCompletesAtTheTargetAndCallsBack) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  int completed = 0;
  engine.tweens().MoveLocalX(t, 100, 0.5f).OnComplete([&] { ++completed; });
  // 15 of 30 frames is half time, where out-quadratic gives 1 - 0.5 * 0.5 = 0.75, so x is near 75.
  Frames(engine, 15);
  float mid = t.localPosition().x;
  EXPECT_GT(mid, 50) << "out-quadratic is past half way at half time";
  EXPECT_LT(mid, 100);
  Frames(engine, 16);
  EXPECT_FLOAT_EQ(t.localPosition().x, 100);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(engine.tweens().Count(), 0u);
}

TEST(Tweens, LinearEase) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  engine.tweens().MoveLocalY(t, 60, 1).SetEase(Ease::Linear);
  Frames(engine, 30);
  // One frame moves y by 1, so the tolerance is half a frame's movement.
  EXPECT_NEAR(t.localPosition().y, 30, 0.5);
}

TEST(Tweens, KillPauseResume) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  int completed = 0;
  Tween tw = engine.tweens().Scale(t, 2.f, 0.5f).OnComplete([&] { ++completed; });
  Frames(engine, 6);
  tw.Pause();
  float paused = t.localScale().x;
  // 30 frames would be enough to finish the 0.5 s tween if the pause didn't hold.
  Frames(engine, 30);
  EXPECT_FLOAT_EQ(t.localScale().x, paused);
  tw.Resume();
  Frames(engine, 3);
  EXPECT_GT(t.localScale().x, paused);
  tw.Kill();
  float killed = t.localScale().x;
  Frames(engine, 60);
  EXPECT_FLOAT_EQ(t.localScale().x, killed);
  EXPECT_EQ(completed, 0) << "a killed tween never completes";
}

TEST(Tweens, EndlessLoopRestarts) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  int completed = 0;
  engine.tweens().RotateLocal(t, {0, 0, 360}, 0.25f).SetEase(Ease::Linear).SetLoops(-1).OnComplete([&] { ++completed; });
  Frames(engine, 40);  // 2 2/3 turns
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(engine.tweens().Count(), 1u);
  // After two full loops, two thirds of the third remain, and each loop starts again from 0: 360 *
  // 2 / 3 = 240.
  EXPECT_NEAR(t.localEulerAngles().z, 240, 1);
}

TEST(Tweens, AbsoluteRotationBeyondOneTurn) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  engine.tweens().RotateLocal(t, {0, 0, -1845}, 1);
  Frames(engine, 61);
  // The angle is kept as given: -1845 is five turns and 45 degrees, and it isn't reduced to -45.
  EXPECT_FLOAT_EQ(t.localEulerAngles().z, -1845);
}

TEST(Tweens, CounterWritesWholeNumbersWithoutSeparators) {
  Engine engine;
  TextLabel* label = engine.CreateEntity("L")->AddComponent<TextLabel>();
  std::vector<std::string> seen;
  engine.tweens().Counter(*label, 0, 12345, 0.5f);
  for (int i = 0; i < 31; ++i) {
    engine.Step(1.0 / 60);
    seen.push_back(label->text());
  }
  EXPECT_EQ(label->text(), "12345");
  for (auto& s : seen) EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
}

TEST(Tweens, ShakeEndsWhereItBegan) {
  Engine engine;
  Transform& t = engine.CreateEntity("T")->transform();
  t.SetLocalPosition({5, 5, 0});
  ShakeOptions o;
  o.strength = {20, 10, 0};
  o.vibrato = 10;
  engine.tweens().ShakePosition(t, 0.5f, o);
  float maxDx = 0;
  for (int i = 0; i < 20; ++i) {
    engine.Step(1.0 / 60);
    maxDx = std::max(maxDx, std::fabs(t.localPosition().x - 5));
    // Strength bounds the offset on each axis, here 10 for y, with a little room for float
    // rounding.
    EXPECT_LE(std::fabs(t.localPosition().y - 5), 10.01f);
  }
  EXPECT_GT(maxDx, 1);
  Frames(engine, 20);
  EXPECT_EQ(t.localPosition(), (Vec3{5, 5, 0}));
}

TEST(Tweens, DeadTargetStopsSilently) {
  Engine engine;
  Entity* e = engine.CreateEntity("T");
  Image* img = e->AddComponent<Image>();
  int completed = 0;
  engine.tweens().Fade(*img, 0, 1).OnComplete([&] { ++completed; });
  Frames(engine, 5);
  engine.Destroy(e);
  // The tween had run 5 of its 60 frames. 80 more would carry it past its end, so a count of 0
  // shows it was dropped and didn't run out.
  Frames(engine, 80);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(engine.tweens().Count(), 0u);
}

TEST(Tweens, ValueTweenAsATimer) {
  Engine engine;
  bool fired = false;
  // With equal ends and no setter the tween changes nothing; it serves only to call back after 0.5
  // s.
  engine.tweens().Value(0, 0, 0.5f, nullptr).OnComplete([&] { fired = true; });
  Frames(engine, 29);
  EXPECT_FALSE(fired);
  Frames(engine, 2);
  EXPECT_TRUE(fired);
}
