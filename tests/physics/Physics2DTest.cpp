// The 2D world against the real engine and Box2D: contact reports, queries, bodies.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {
namespace {

// Writes every report it gets as "<self> C <other> (<own collider>)" or "<self> T <other>".
class Recorder : public Component {
 public:
  // Borrowed, not owned. The recorders of a test all write to the one log, so its order is the
  // order of delivery across entities. Both handlers dereference it unchecked, so it has to be set
  // before the first report can arrive.
  std::vector<std::string>* log = nullptr;
  // Optional hook with the other side's collider. It runs after the line is logged, so a hook that
  // destroys objects still leaves a trace of the report that triggered it.
  std::function<void(Collider2D& other)> then;

  // c.collider is the far side and c.otherCollider is the recorder's own. Logging both shows that
  // each side gets the pair the right way round for itself.
  void OnCollisionBegin2D(const Collision2D& c) override {
    log->push_back(name() + " C " + c.collider->name() + " (" + c.otherCollider->name() + ")");
    if (then) then(*c.collider);
  }
  void OnTriggerBegin2D(Collider2D& other) override {
    log->push_back(name() + " T " + other.name());
    if (then) then(other);
  }
};

// GoogleTest builds a new fixture for each test, so the engine and the log start empty. A test
// places entities with Make, advances time with Frames, then compares what TakeLog and At return
// with literal lists, where order matters as much as content.
class Physics : public ::testing::Test {
 protected:
  Engine engine;
  std::vector<std::string> log;

  Physics2D& world() { return engine.physics(); }
  // A frame is 20 ms, so a speed of 1000 units per second moves a body 20 units per frame, and
  // Frames(10) covers 0.2 s.
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine.Step(0.02);  // one physics step per frame
  }

  // A box (or a circle when radius > 0) with a Recorder; `body` adds a Rigidbody2D of that type.
  Entity* Make(const std::string& name, Vec2 pos, Vec2 size = {100, 100}, bool trigger = false,
               std::optional<BodyType> body = {}, float radius = 0, Transform* parent = nullptr) {
    Entity* e = engine.CreateEntity(name, parent);
    e->transform().SetPosition({pos.x, pos.y, 0});
    // An empty optional leaves the entity without a Rigidbody2D, and the tests treat its collider
    // as static.
    if (body) e->AddComponent<Rigidbody2D>()->bodyType = *body;
    Collider2D* c;
    // A positive radius makes a circle and ignores `size`, which is why the callers that want a
    // circle pass {} for it.
    if (radius > 0) {
      auto* circle = e->AddComponent<CircleCollider2D>();
      circle->radius = radius;
      c = circle;
    } else {
      auto* box = e->AddComponent<BoxCollider2D>();
      box->size = size;
      c = box;
    }
    c->isTrigger = trigger;  // picked up by the next step or query
    // A test that needs a hook fetches this recorder again with GetComponent and sets `then` on
    // it.
    e->AddComponent<Recorder>()->log = &log;
    return e;
  }

  std::vector<std::string> Names(const std::vector<Collider2D*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->name());
    return out;
  }
  // Names of the colliders under a probe box, in the order the query returns them. The default
  // probe is 10 x 10, so it reaches 5 units either side of its centre: expected hits and misses
  // below are worked out from that.
  std::vector<std::string> At(Vec2 centre, Vec2 size = {10, 10}, float angle = 0) {
    return Names(world().OverlapBoxAll(centre, size, angle));
  }
  // Moves the lines out and leaves the log empty, so the next expectation covers just what was
  // reported after this call.
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

// The ball's bottom starts at 175 and the ground's top is at 50. Falling 125 units at 1000
// units/s² takes about half a second, or 25 frames, well inside the loop's limit of 100.
TEST_F(Physics, CollisionIsReportedToBothSidesAfterTheStep) {
  world().gravity = {0, -1000};
  Make("ground", {0, 0}, {1000, 100});
  Entity* ball = Make("ball", {0, 200}, {50, 50}, false, BodyType::Dynamic);
  float yAtReport = 0;
  Entity* spawned = nullptr;
  // The hook does what a game script might do on contact: it reads the ball's pose and creates a
  // new collider. The guard on `spawned` keeps a repeated report from creating a second one.
  ball->GetComponent<Recorder>()->then = [&](Collider2D&) {
    yAtReport = ball->transform().position().y;
    // Creating a body is refused inside the solver; here it must work.
    if (spawned) return;
    spawned = engine.CreateEntity("spawned");
    spawned->transform().SetPosition({5000, 0, 0});
    spawned->AddComponent<BoxCollider2D>();
  };
  // Stops after the first frame that logs anything, so the ball has not moved again when its
  // position is compared with yAtReport below.
  for (int i = 0; i < 100 && log.empty(); ++i) Frames();
  // Both sides are told, and the entity created first comes first. The other expected logs in
  // these tests rely on the same order.
  EXPECT_EQ(TakeLog(), (Log{"ground C ball (ground)", "ball C ground (ball)"}));
  EXPECT_LT(yAtReport, 200.f);  // the pose was written back before the report
  // Exact equality holds because nothing moves the ball between the report and the end of that
  // frame.
  EXPECT_EQ(yAtReport, ball->transform().position().y);
  ASSERT_NE(spawned, nullptr);
  // A fixture shows that the collider made inside the report really entered the Box2D world.
  EXPECT_NE(spawned->GetComponent<BoxCollider2D>()->fixture, nullptr);
  Frames(20);  // resting contact: no new begins
  EXPECT_EQ(TakeLog(), Log{});
  // Ground top 50 plus half the ball's height, 25, gives 75. The tolerance leaves room for the
  // small overlap or gap Box2D allows in a resting contact.
  EXPECT_NEAR(ball->transform().position().y, 75, 2);  // resting on the ground's top at 50
}

// A trigger on either side turns the report into 'T', and two static solids report nothing. Box2D
// by itself makes contacts only when one of the bodies is dynamic, so the rows with just static
// and kinematic bodies test pairs that need more than its default contacts.
TEST_F(Physics, ContactsAreRoutedByTriggerFlagAndBodyType) {
  struct Case {
    const char* what;
    bool aTrigger;
    // Empty means no Rigidbody2D at all, which the table uses beside an explicit BodyType::Static.
    std::optional<BodyType> aBody;
    bool bTrigger;
    std::optional<BodyType> bBody;
    char expect;  // 'C' collision, 'T' trigger, 0 none
  };
  const Case cases[] = {
      {"dynamic solid into static solid", false, BodyType::Dynamic, false, {}, 'C'},
      {"dynamic trigger into static solid", true, BodyType::Dynamic, false, {}, 'T'},
      {"dynamic solid into dynamic trigger", false, BodyType::Dynamic, true, BodyType::Dynamic, 'T'},
      {"moved static trigger into static solid", true, {}, false, {}, 'T'},
      {"kinematic trigger into static solid", true, BodyType::Kinematic, false, {}, 'T'},
      {"kinematic trigger into kinematic solid", true, BodyType::Kinematic, false, BodyType::Kinematic, 'T'},
      {"static trigger into static trigger", true, {}, true, BodyType::Static, 'T'},
      {"kinematic solid into static solid", false, BodyType::Kinematic, false, {}, 'C'},
      {"static solid into static solid", false, {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate engine per row keeps the colliders of earlier rows out of the way. Make builds in
    // the fixture's engine, hence the local `make`; the fixture's log is shared and so cleared for
    // each row.
    Engine e;
    log.clear();
    auto make = [&](const char* name, Vec2 pos, bool trigger, std::optional<BodyType> body) {
      Entity* x = e.CreateEntity(name);
      x->transform().SetPosition({pos.x, pos.y, 0});
      if (body) x->AddComponent<Rigidbody2D>()->bodyType = *body;
      x->AddComponent<BoxCollider2D>()->isTrigger = trigger;
      x->AddComponent<Recorder>()->log = &log;
      return x;
    };
    // b is created before a, so b's line is expected first in both kinds of report.
    make("b", {0, 0}, c.bTrigger, c.bBody);
    Entity* a = make("a", {1000, 0}, c.aTrigger, c.aBody);
    // The first step runs with the boxes 1000 units apart, so a report after the next one can only
    // come from the move.
    e.Step(0.02);
    EXPECT_EQ(log, Log{});
    // The boxes keep their default size, and the test counts on that being more than 60 units, so
    // that centres 60 apart overlap.
    a->transform().SetPosition({60, 0, 0});
    e.Step(0.02);
    Log want;
    if (c.expect == 'C') want = {"b C a (b)", "a C b (a)"};
    if (c.expect == 'T') want = {"b T a", "a T b"};
    EXPECT_EQ(log, want);
    log.clear();
    e.Step(0.02);
    EXPECT_EQ(log, Log{}) << "a lasting overlap begins once";
  }
}

TEST_F(Physics, MovingKinematicDartTriggerHitsStaticBoard) {
  Make("board", {0, 0}, {}, false, {}, 100);
  Entity* dart = Make("dart", {0, -810}, {20, 80}, true, BodyType::Kinematic);
  // Neither body is dynamic, so this pair too gets no contact from Box2D's default rule.
  dart->GetComponent<Rigidbody2D>()->SetVelocity({0, 1000});  // 20 units per step
  float yAtHit = 0;
  dart->GetComponent<Recorder>()->then = [&](Collider2D&) { yAtHit = dart->transform().position().y; };
  int frames = 0;
  for (; frames < 100 && log.empty(); ++frames) Frames();
  EXPECT_EQ(TakeLog(), (Log{"board T dart", "dart T board"}));
  // The tip (y + 40) reaches the circle's bottom at -100 once y >= -140: y = -810 + 20 * 34.
  EXPECT_NEAR(yAtHit, -130, 0.01);
  // After 33 frames y is -150 and the tip is at -110, still 10 short of the circle. Frame 34
  // carries it to -90, past the edge at -100, and the report comes with the pose at the end of
  // that step, hence -130 and not -140.
  EXPECT_EQ(frames, 34);
  Frames(5);
  EXPECT_EQ(TakeLog(), Log{});
  // Five more frames of 20 units from -130 give -30, so the hit did not slow the dart.
  EXPECT_NEAR(dart->transform().position().y, -30, 0.01);  // a trigger passes through
}

TEST_F(Physics, StaticTriggerCarriedByATurningParentIsReported) {
  // A knife stuck in a turning target: neither has a body, the parent's rotation moves it.
  Entity* target = engine.CreateEntity("target");
  // The knife sits 300 units from the target's centre, and `other` waits at the same distance a
  // quarter turn on.
  Make("knife", {300, 0}, {40, 40}, true, {}, 0, &target->transform());
  Make("other", {0, 300}, {40, 40}, true);
  int frames = 0;
  for (; frames < 20 && log.empty(); ++frames) {
    // The angle is absolute, not added up: frame 1 turns to 10 degrees and frame 9 to 90.
    target->transform().SetLocalEulerAngles({0, 0, 10.f * (frames + 1)});
    Frames();
  }
  EXPECT_EQ(TakeLog(), (Log{"knife T other", "other T knife"}));
  // At 80 degrees the knife's centre is at x = 300 * cos 80, about 52. Its turned box reaches 23
  // units sideways and the other one 20, together 43, so there is still a gap.
  EXPECT_EQ(frames, 9);  // at 80 degrees the boxes are still 52 units apart on x; at 90 they meet
}

// zone covers a, b and c, so one step yields three pairs with zone. The hooks then destroy
// participants while that list is being delivered, and reports to or about a destroyed object must
// be dropped.
TEST_F(Physics, DestroyingObjectsInsideAReportSkipsTheirRemainingReports) {
  Entity* zone = Make("zone", {0, 0}, {300, 300}, true);
  Entity* a = Make("a", {-50, 0});
  Entity* b = Make("b", {0, 0});
  Entity* c = Make("c", {50, 0});
  zone->GetComponent<Recorder>()->then = [&](Collider2D& other) {
    // The reports about c pass through here untouched; just the first one, about a, sets off the
    // destruction.
    if (other.name() != "a") return;
    engine.DestroyImmediate(a);  // the reporting pair itself
    engine.DestroyImmediate(b);  // a pair further down the list
  };
  // c carries two recorders, and GetComponent returns the first. When that one destroys zone, the
  // second must stay silent, which is why "c T zone" appears once in the log.
  auto* second = c->AddComponent<Recorder>();
  second->log = &log;
  c->GetComponent<Recorder>()->then = [&](Collider2D&) { engine.DestroyImmediate(zone); };
  Frames();
  // Missing on purpose: "a T zone", since a died in zone's handler, both lines of the zone and b
  // pair, and the line of c's second recorder.
  EXPECT_EQ(TakeLog(), (Log{"zone T a", "zone T c", "c T zone"}));
  EXPECT_EQ(At({0, 0}, {400, 400}), Log{"c"});
  // The hook still holds the pointer to the destroyed zone, and the report about d below would run
  // it again.
  c->GetComponent<Recorder>()->then = nullptr;

  // The usual deferred destruction: the object answers until the end of the frame, then leaves.
  Entity* d = Make("d", {0, 0}, {100, 100}, true);
  d->GetComponent<Recorder>()->then = [&](Collider2D&) { engine.Destroy(d); };
  Frames();
  EXPECT_EQ(TakeLog(), (Log{"c T d", "c T d", "d T c"}));  // both of c's recorders
  // One frame was enough for Destroy to take effect, so d no longer answers the query.
  EXPECT_EQ(At({0, 0}, {400, 400}), Log{"c"});
}

TEST_F(Physics, OverlapBoxTestsTheRotatedBoxNotItsBounds) {
  Make("square", {150, 150}, {100, 100});  // [100, 200] on both axes
  // A thin box along a diagonal: its bounds (+-113) reach into the square either way.
  EXPECT_EQ(At({0, 0}, {300, 20}, 45), Log{"square"});
  // The half length is 150, so at 45 degrees the end of the thin box reaches about (106, 106),
  // just inside the square's corner at (100, 100). At -45 it points to (106, -106), away from the
  // square.
  EXPECT_EQ(At({0, 0}, {300, 20}, -45), Log{});
  // Unrotated, the box spans 10 units up and down and stays far below the square's lower edge at
  // 100.
  EXPECT_EQ(At({0, 0}, {300, 20}, 0), Log{});
  EXPECT_EQ(world().OverlapBox({0, 0}, {300, 20}, -45), nullptr);

  Make("circle", {1095, 95}, {}, false, {}, 20);
  // The probe's corner is at (1080, 80), 15 units from the circle's centre on both axes. That is a
  // distance of 21.2, just over the radius of 20.
  EXPECT_EQ(At({1030, 30}, {100, 100}), Log{}) << "bounds overlap, the circle does not";
  // Moved by 10, the corner is at (1090, 90) and 7.1 units from the centre, well inside.
  EXPECT_EQ(At({1040, 40}, {100, 100}), Log{"circle"});
  // Turned by 45 degrees the small box reaches 7.1 units up, to 77.1, past the circle's bottom at
  // 75. Unrotated it would end exactly at 75.
  EXPECT_EQ(At({1095, 70}, {10, 10}, 45), Log{"circle"});
}

// Callers that take the first hit depend on a stable order, so the result must not follow
// position, shape, body type or Box2D's own traversal.
TEST_F(Physics, OverlapResultsFollowCreationOrder) {
  Make("first", {40, 0}, {400, 50});
  Make("second", {-300, 0}, {50, 50}, true);
  Make("third", {0, 0}, {20, 20}, false, BodyType::Dynamic);
  Make("fourth", {0, 10}, {}, false, {}, 30);
  auto* c = engine.Find("first")->GetComponent<BoxCollider2D>();
  // Switching the collider off drops its fixture and switching it on makes a new one. If results
  // followed fixture age, "first" would now come last.
  c->SetEnabled(false);
  c->SetEnabled(true);
  EXPECT_EQ(At({-100, 0}, {500, 100}), (Log{"first", "second", "third", "fourth"}));
  // The single-result query gives the head of the same ordered list.
  EXPECT_EQ(world().OverlapBox({-100, 0}, {500, 100}, 0)->name(), "first");
}

// The mask is tested as one bit per layer. zero stays on the default layer, which bit 0 selects,
// and three moves to layer 3.
TEST_F(Physics, LayerMaskSelectsLayersByBit) {
  Entity* zero = Make("zero", {0, 0});
  Entity* three = Make("three", {0, 0});
  three->SetLayer(3);
  struct Case {
    unsigned mask;
    const char* first;  // null: nothing
    size_t all;
  };
  const Case cases[] = {
      {1u << 0, "zero", 1}, {0, nullptr, 0}, {1u << 3, "three", 1}, {(1u << 3) | 1u, "zero", 2},
      {1u << 5, nullptr, 0}, {~0u, "zero", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Collider2D* hit = world().OverlapBox({0, 0}, {10, 10}, 0, c.mask);
    // A null hit and a null expectation both become "none", so a miss is compared as text and no
    // null pointer is read.
    EXPECT_EQ(hit ? hit->name() : "none", c.first ? c.first : "none");
    EXPECT_EQ(world().OverlapBoxAll({0, 0}, {10, 10}, 0, c.mask).size(), c.all);
  }
  zero->SetLayer(40);  // outside the mask's bits: only "every layer" finds it
  EXPECT_EQ(Names(world().OverlapBoxAll({0, 0}, {10, 10}, 0, ~0u)), (Log{"zero", "three"}));
  // This mask lacks just bit 31, yet the entity on layer 40 is no longer found. All bits set is
  // therefore a special value that skips the layer test.
  EXPECT_EQ(Names(world().OverlapBoxAll({0, 0}, {10, 10}, 0, 0x7fffffffu)), Log{"three"});
}

TEST_F(Physics, DisabledAndRemovedCollidersLeaveTheWorld) {
  Entity* e = Make("box", {0, 0});
  auto* c = e->GetComponent<BoxCollider2D>();
  // The fixture exists before any step or query has run.
  EXPECT_NE(c->fixture, nullptr);
  EXPECT_EQ(At({0, 0}), Log{"box"});
  c->SetEnabled(false);
  EXPECT_EQ(c->fixture, nullptr);
  EXPECT_EQ(At({0, 0}), Log{});
  c->SetEnabled(true);
  EXPECT_EQ(At({0, 0}), Log{"box"});
  // Deactivating the entity must act on its collider like disabling the collider itself.
  e->SetActive(false);
  EXPECT_EQ(At({0, 0}), Log{});
  e->SetActive(true);
  EXPECT_EQ(At({0, 0}), Log{"box"});

  // A trigger that leaves and comes back while still overlapping begins again.
  Make("zone", {0, 0}, {100, 100}, true);
  Frames();
  EXPECT_EQ(TakeLog(), (Log{"box T zone", "zone T box"}));
  c->SetEnabled(false);
  // This frame runs a step without the box, so the old overlap ends before the box returns. The
  // log is read after it has come back, so a line written on leaving would show up too.
  Frames();
  c->SetEnabled(true);
  Frames();
  EXPECT_EQ(TakeLog(), (Log{"box T zone", "zone T box"}));

  // Destroys just the component. The entity lives on, and the collider leaves once the frame has
  // run.
  engine.Destroy(c);
  Frames();
  EXPECT_EQ(At({0, 0}), Log{"zone"});
  engine.Destroy(engine.Find("zone"));
  Frames();
  EXPECT_EQ(At({0, 0}), Log{});
  EXPECT_EQ(TakeLog(), Log{});
}

// A query must see the current transform and collider fields even when no step has run since they
// changed. Each probe is placed to hit with the new value and miss with the old one, or the
// reverse.
TEST_F(Physics, ShapesFollowTransformsWithoutAStep) {
  Entity* e = Make("box", {0, 0}, {100, 100});
  auto& t = e->transform();
  t.SetPosition({500, 0, 0});
  EXPECT_EQ(At({0, 0}), Log{});
  EXPECT_EQ(At({500, 0}), Log{"box"});
  Frames();
  EXPECT_EQ(At({500, 0}), Log{"box"});

  t.SetPosition({0, 0, 0});
  t.SetLocalScale({3, 1, 1});  // 300 x 100
  // At three times the width the box reaches x = 150, and the probe covers 135 to 145. The
  // unscaled box would end at 50.
  EXPECT_EQ(At({140, 0}), Log{"box"});
  EXPECT_EQ(At({0, 60}), Log{});
  t.SetLocalEulerAngles({0, 0, 90});  // 100 x 300
  EXPECT_EQ(At({140, 0}), Log{});
  EXPECT_EQ(At({0, 140}), Log{"box"});
  t.SetLocalScale({1, 1, 1});
  t.SetLocalEulerAngles({});
  e->GetComponent<BoxCollider2D>()->offset = {0, 200};
  EXPECT_EQ(At({0, 0}), Log{});
  EXPECT_EQ(At({0, 200}), Log{"box"});
  // The box now spans y from 195 to 205, so a probe at 240 misses; at the former size it reached
  // 250.
  e->GetComponent<BoxCollider2D>()->size = {10, 10};
  EXPECT_EQ(At({0, 240}), Log{});
  t.SetLocalScale({-2, 1, 1});  // mirrored
  // A scale of -2 must count as a width of 20: the box reaches x = 10, and the probe covers 8.5 to
  // 9.5.
  EXPECT_EQ(At({9, 200}, {1, 1}), Log{"box"});
  t.SetLocalScale({0, 0, 1});  // degenerate: a speck at the origin (the offset scales too)
  EXPECT_EQ(At({0, 0}, {1, 1}), Log{"box"});
  EXPECT_EQ(At({0, 5}, {1, 1}), Log{});

  Entity* parent = engine.CreateEntity("parent");
  parent->transform().SetLocalScale({2, 2, 1});
  Make("child", {300, 0}, {}, false, {}, 20, &parent->transform());  // world (300, 0), radius 40
  // The parent's scale doubles the radius, so the circle reaches x = 340 and the probe from 330 to
  // 340 hits. With radius 20 it would end at 320.
  EXPECT_EQ(At({335, 0}), Log{"child"});
  parent->transform().SetLocalEulerAngles({0, 0, 90});
  EXPECT_EQ(At({300, 0}), Log{});
  EXPECT_EQ(At({0, 335}), Log{"child"});
}

TEST_F(Physics, BodiesMoveByVelocityGravityAndSpin) {
  world().gravity = {0, -1000};
  // The bodies are 20 units wide and start 1000 apart, so none touches another during the test.
  auto body = [&](const char* name, Vec2 pos, BodyType type) {
    Entity* e = Make(name, pos, {20, 20}, false, type);
    return e->GetComponent<Rigidbody2D>();
  };
  Rigidbody2D* kin = body("kin", {0, 0}, BodyType::Kinematic);
  kin->SetVelocity({100, 0});
  Rigidbody2D* floating = body("floating", {1000, 0}, BodyType::Dynamic);
  floating->gravityScale = 0;
  Rigidbody2D* falling = body("falling", {2000, 0}, BodyType::Dynamic);
  Rigidbody2D* spinning = body("spinning", {3000, 0}, BodyType::Dynamic);
  spinning->gravityScale = 0;
  spinning->SetAngularVelocity(90);
  Rigidbody2D* fixed = body("fixed", {4000, 0}, BodyType::Dynamic);
  fixed->gravityScale = 0;
  fixed->fixedRotation = true;
  fixed->SetAngularVelocity(90);
  // Mass and the other settings are changed after the component was added, and the step has to
  // carry them over to the Box2D body.
  fixed->mass = 3;

  Frames(10);  // 0.2 s
  EXPECT_NEAR(kin->transform().position().x, 20, 1e-3);
  EXPECT_NEAR(kin->velocity().x, 100, 1e-3);
  EXPECT_EQ(floating->transform().position(), (Vec3{1000, 0, 0}));
  // Falling for 0.2 s gives a drop of about 20 units and a speed of about 200; the loose limits
  // avoid depending on how the solver integrates.
  EXPECT_LT(falling->transform().position().y, -10);
  EXPECT_LT(falling->velocity().y, -100);
  // 90 degrees per second for 0.2 s is 18 degrees.
  EXPECT_NEAR(spinning->transform().eulerAngles().z, 18, 1e-2);
  EXPECT_NEAR(spinning->angularVelocity(), 90, 1e-2);
  EXPECT_EQ(fixed->transform().eulerAngles().z, 0);
  EXPECT_FLOAT_EQ(static_cast<b2Body*>(fixed->body)->GetMass(), 3);
  // Repeats the call now that steps have run with the body: fixedRotation has to hold for a spin
  // set before the first step and for one set later.
  fixed->SetAngularVelocity(90);
  Frames();
  EXPECT_EQ(fixed->transform().eulerAngles().z, 0);

  // Velocity set while out of the world applies when the body comes back.
  kin->SetEnabled(false);
  EXPECT_EQ(kin->body, nullptr);
  kin->SetVelocity({0, 50});
  kin->SetEnabled(true);
  Frames(10);
  // x is 20 after the first ten frames plus 2 from the single frame above. The new velocity has no
  // x part, and its 50 units per second give y = 10 over 0.2 s.
  EXPECT_NEAR(kin->transform().position().x, 22, 1e-3);
  EXPECT_NEAR(kin->transform().position().y, 10, 1e-3);
}

TEST_F(Physics, ChildCollidersRideTheParentBody) {
  world().gravity = {0, -1000};
  Entity* root = engine.CreateEntity("root");
  Make("child", {0, 100}, {20, 20}, false, {}, 0, &root->transform());
  auto* c = engine.Find("root/child")->GetComponent<BoxCollider2D>();
  EXPECT_EQ(At({0, 100}), Log{"child"});
  // Without a Rigidbody2D above it the collider already has a Box2D body. Its address is kept to
  // show that the fixture changes bodies.
  b2Body* before = static_cast<b2Fixture*>(c->fixture)->GetBody();
  auto* rb = root->AddComponent<Rigidbody2D>();
  Frames(10);
  EXPECT_EQ(static_cast<b2Fixture*>(c->fixture)->GetBody(), rb->body);
  // `before` is compared as an address and not dereferenced, since that body may be gone by now.
  EXPECT_NE(rb->body, static_cast<void*>(before));
  float y = root->transform().position().y;
  EXPECT_LT(y, -10);
  EXPECT_EQ(c->transform().position().y, y + 100);
  EXPECT_EQ(At({0, y + 100}), Log{"child"});

  // Reports go to the collider's entity and to the body's.
  auto* rootRecorder = root->AddComponent<Recorder>();
  rootRecorder->log = &log;
  // Centred where the child has fallen to, and large enough that one more frame of falling keeps
  // them overlapping.
  Make("zone", {0, y + 100}, {400, 400}, true);
  Frames();
  // The body's entity is told right after the collider's. On the far side zone gets one report,
  // and it names the child collider, not root.
  EXPECT_EQ(TakeLog(), (Log{"child T zone", "root T zone", "zone T child"}));
  y = root->transform().position().y;

  // Without the body the collider is static again, where it was left.
  engine.Destroy(rb);
  Frames();  // the body leaves at the end of this frame
  // Read after that last frame, in which the body could still fall; from here on the position must
  // stay exactly the same.
  y = root->transform().position().y;
  Frames(3);
  EXPECT_EQ(root->transform().position().y, y);
  EXPECT_EQ(At({0, y + 100}), (Log{"child", "zone"}));
  EXPECT_EQ(static_cast<b2Fixture*>(c->fixture)->GetBody()->GetType(), b2_staticBody);
}

// Builds a scene from JSON text and checks the fields first, then with queries that the shapes lie
// where those fields put them.
TEST_F(Physics, SceneFilesDescribeCollidersAndBodies) {
  Json doc = SceneFile::Parse(R"({"objects": [
    {"name": "dart", "position": [0, 0], "components": [
      {"type": "Rigidbody2D", "bodyType": "kinematic", "gravityScale": 0.5, "fixedRotation": true, "mass": 2},
      {"type": "BoxCollider2D", "size": [20, 80], "offset": [0, 40], "isTrigger": true}]},
    {"name": "board", "position": [0, 500], "components": [
      {"type": "CircleCollider2D", "radius": 100, "offset": [10, 0], "isTrigger": false}]}]})",
                              "darts.json");
  SceneFile::Build(engine, doc, "darts.json");
  auto* rb = engine.Find("dart")->GetComponent<Rigidbody2D>();
  auto* box = engine.Find("dart")->GetComponent<BoxCollider2D>();
  auto* circle = engine.Find("board")->GetComponent<CircleCollider2D>();
  // An assertion and not an expectation, since the lines below dereference all three.
  ASSERT_TRUE(rb && box && circle);
  EXPECT_EQ(rb->bodyType, BodyType::Kinematic);
  EXPECT_EQ(rb->gravityScale, 0.5f);
  EXPECT_TRUE(rb->fixedRotation);
  EXPECT_EQ(rb->mass, 2.f);
  EXPECT_EQ(box->size, (Vec2{20, 80}));
  EXPECT_EQ(box->offset, (Vec2{0, 40}));
  EXPECT_TRUE(box->isTrigger);
  EXPECT_EQ(circle->radius, 100.f);
  EXPECT_EQ(circle->offset, (Vec2{10, 0}));
  // With the offset the box spans y from 0 to 80 and the probe covers 70 to 80. Without the offset
  // it would end at 40.
  EXPECT_EQ(At({0, 75}), Log{"dart"});
  // The offset moves the circle's right edge from 100 to 110, so the probe from 100 to 110 lies
  // over it.
  EXPECT_EQ(At({105, 500}), Log{"board"});

  Json bad = SceneFile::Parse(R"({"objects": [{"name": "x", "components": [{"type": "Rigidbody2D", "bodyType": "floaty"}]}]})",
                              "bad.json");
  try {
    SceneFile::Build(engine, bad, "bad.json");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The message has to list the accepted names, so that whoever wrote the scene can correct the
    // value.
    EXPECT_NE(std::string(e.what()).find("expected Dynamic, Kinematic or Static"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace mg
