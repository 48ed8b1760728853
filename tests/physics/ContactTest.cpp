// What an author expects of contacts: bounces, friction, exit reports with the contact's point
// and normal, and fast bodies that do not pass through thin walls. Real engine, real Box2D.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {
namespace {

// Keeps every report: "<self> enter|exit <other>" for collisions, "T+"/"T-" for triggers.
class Reports : public Component {
 public:
  std::vector<std::string> lines;
  std::vector<Collision2D> contacts;
  void OnCollisionBegin2D(const Collision2D& c) override { Keep("enter", c); }
  void OnCollisionExit2D(const Collision2D& c) override { Keep("exit", c); }
  void OnTriggerBegin2D(Collider2D& other) override { lines.push_back(name() + " T+ " + other.name()); }
  void OnTriggerExit2D(Collider2D& other) override { lines.push_back(name() + " T- " + other.name()); }

 private:
  void Keep(const char* what, const Collision2D& c) {
    lines.push_back(name() + " " + what + " " + c.collider->name());
    contacts.push_back(c);
  }
};

class Contacts : public ::testing::Test {
 protected:
  Engine engine;
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Step(0.02);
  }
  Entity* Box(const std::string& name, Vec2 pos, Vec2 size) {
    Entity* e = engine.CreateEntity(name);
    e->transform().SetPosition({pos.x, pos.y, 0});
    e->AddComponent<BoxCollider2D>()->size = size;
    return e;
  }
  Entity* Ball(const std::string& name, Vec2 pos, float radius, float bounciness = 0) {
    Entity* e = engine.CreateEntity(name);
    e->transform().SetPosition({pos.x, pos.y, 0});
    e->AddComponent<Rigidbody2D>();
    auto* c = e->AddComponent<CircleCollider2D>();
    c->radius = radius;
    c->bounciness = bounciness;
    return e;
  }
  static float Y(Entity* e) { return e->transform().position().y; }
};

// A ball dropped on a static box with bounciness 1 comes back to the height it fell from.
TEST_F(Contacts, ABallWithBounciness1ComesBackToItsHeight) {
  engine.physics().gravity = {0, -981};
  Box("floor", {0, 0}, {2000, 100});
  Entity* ball = Ball("ball", {0, 550}, 25, 1);
  float start = Y(ball) - 75;  // height above the floor's top, less the radius
  bool fell = false;
  float peak = -1e9f;
  for (int i = 0; i < 400; ++i) {
    Steps(1);
    float v = ball->GetComponent<Rigidbody2D>()->velocity().y;
    if (v > 0) fell = true;
    if (fell) peak = std::max(peak, Y(ball) - 75);
    if (fell && v < 0 && peak > 0) break;  // past the top of the first bounce
  }
  ASSERT_TRUE(fell) << "the ball never bounced";
  EXPECT_NEAR(peak, start, 0.05f * start) << "bounce height " << peak << " of " << start;
}

// Without bounciness the old behaviour stays: the ball stops on the floor.
TEST_F(Contacts, WithoutBouncinessABallStops) {
  engine.physics().gravity = {0, -981};
  Box("floor", {0, 0}, {2000, 100});
  Entity* ball = Ball("ball", {0, 300}, 25);
  Steps(150);
  EXPECT_NEAR(Y(ball), 75, 2);
  EXPECT_NEAR(ball->GetComponent<Rigidbody2D>()->velocity().y, 0, 1);
}

// Friction 0 lets a ball slide along a wall at the speed it had; the default rubs some off.
TEST_F(Contacts, FrictionDecidesHowMuchASlideLoses) {
  for (float friction : {0.f, 0.2f}) {
    Engine e;
    e.physics().gravity = {0, -981};
    Entity* floor = e.CreateEntity("floor");
    floor->AddComponent<BoxCollider2D>()->size = {20000, 100};
    floor->GetComponent<BoxCollider2D>()->friction = friction;
    Entity* box = e.CreateEntity("box");
    box->transform().SetPosition({0, 75, 0});
    auto* rb = box->AddComponent<Rigidbody2D>();
    rb->fixedRotation = true;
    box->AddComponent<BoxCollider2D>()->size = {50, 50};
    box->GetComponent<BoxCollider2D>()->friction = friction;
    rb->SetVelocity({300, 0});
    for (int i = 0; i < 25; ++i) e.Step(0.02);
    if (friction == 0)
      EXPECT_NEAR(rb->velocity().x, 300, 1);
    else
      EXPECT_LT(rb->velocity().x, 250);
  }
}

// Both sides hear the collision begin and end; the report carries the other object, the point
// where they touch and the normal pointing towards the side that hears it.
TEST_F(Contacts, EnterAndExitCarryTheOtherObjectPointAndNormal) {
  Entity* wall = Box("wall", {0, 0}, {100, 400});
  auto* wallReports = wall->AddComponent<Reports>();
  Entity* ball = Ball("ball", {-200, 0}, 25, 1);
  auto* ballReports = ball->AddComponent<Reports>();
  ball->GetComponent<Rigidbody2D>()->SetVelocity({600, 0});
  Steps(60);
  EXPECT_EQ(ballReports->lines, (std::vector<std::string>{"ball enter wall", "ball exit wall"}));
  EXPECT_EQ(wallReports->lines, (std::vector<std::string>{"wall enter ball", "wall exit ball"}));
  ASSERT_EQ(ballReports->contacts.size(), 2u);
  const Collision2D& hit = ballReports->contacts[0];
  EXPECT_NEAR(hit.point.x, -50, 2) << "on the wall's left face";
  EXPECT_NEAR(hit.point.y, 0, 2);
  EXPECT_NEAR(hit.normal.x, -1, 1e-3) << "pushes the ball back left";
  EXPECT_NEAR(hit.normal.y, 0, 1e-3);
  EXPECT_NEAR(hit.relativeVelocity.x, -600, 5) << "the wall's velocity relative to the ball";
  EXPECT_NEAR(wallReports->contacts[0].normal.x, 1, 1e-3);
  EXPECT_LT(ball->GetComponent<Rigidbody2D>()->velocity().x, -500) << "bounced back";
}

// Trigger contacts end too, once the shapes part.
TEST_F(Contacts, TriggerExitIsReportedWhenTheShapesPart) {
  Entity* zone = Box("zone", {0, 0}, {100, 100});
  zone->GetComponent<BoxCollider2D>()->isTrigger = true;
  auto* reports = zone->AddComponent<Reports>();
  Entity* ball = Ball("ball", {-200, 0}, 10);
  ball->GetComponent<Rigidbody2D>()->SetVelocity({500, 0});
  Steps(60);
  EXPECT_EQ(reports->lines, (std::vector<std::string>{"zone T+ ball", "zone T- ball"}));
}

// A bullet-fast ball meets a thin static wall instead of passing through it, also when it
// starts close to the wall; continuous bodies stop at thin moving bodies as well.
TEST_F(Contacts, FastBodiesDoNotTunnelThroughThinColliders) {
  Box("wall", {0, 0}, {4, 1000});
  Entity* ball = Ball("ball", {-100, 0}, 5, 1);
  ball->GetComponent<Rigidbody2D>()->SetVelocity({20000, 0});  // 400 units a step
  Steps(10);
  EXPECT_LT(ball->transform().position().x, 0) << "passed through the wall";

  Entity* paddle = engine.CreateEntity("paddle");
  paddle->transform().SetPosition({1000, 0, 0});
  auto* prb = paddle->AddComponent<Rigidbody2D>();
  prb->gravityScale = 0;
  prb->mass = 1000;
  paddle->AddComponent<BoxCollider2D>()->size = {4, 1000};
  Entity* bullet = Ball("bullet", {900, 0}, 5, 1);
  bullet->GetComponent<Rigidbody2D>()->continuous = true;
  bullet->GetComponent<Rigidbody2D>()->SetVelocity({20000, 0});
  Steps(3);
  EXPECT_LT(bullet->transform().position().x, 1000) << "passed through a moving body";
}

// Scene files set bounciness, friction and continuous.
TEST_F(Contacts, SceneFilesSetTheMaterialFields) {
  Json scene = SceneFile::Parse(R"({"objects": [{"name": "B", "components": [
    {"type": "Rigidbody2D", "continuous": true},
    {"type": "CircleCollider2D", "radius": 10, "bounciness": 0.8, "friction": 0}]}]})", "s.json");
  SceneFile::Build(engine, scene, "s.json");
  Entity* b = engine.Find("B");
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->GetComponent<CircleCollider2D>()->bounciness, 0.8f);
  EXPECT_FLOAT_EQ(b->GetComponent<CircleCollider2D>()->friction, 0);
  EXPECT_TRUE(b->GetComponent<Rigidbody2D>()->continuous);
}

}  // namespace
}  // namespace mg

namespace mg {
namespace {

// Colliders share a material by name: a file of the game's resources.
TEST(PhysicsMaterials, CollidersShareAMaterialByName) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("mg-material-" + std::to_string(::getpid()));
  fs::create_directories(root / "PhysicsMaterials");
  std::ofstream(root / "PhysicsMaterials/Bouncy.json") << R"({"bounciness": 1, "friction": 0})";
  std::ofstream(root / "PhysicsMaterials/Odd.json") << R"({"bounce": 1})";
  Engine engine;
  engine.resources().SetRoot(root.string());
  Json scene = SceneFile::Parse(R"({"objects": [{"name": "B", "components": [{"type": "BoxCollider2D", "material": "Bouncy"}]}]})", "m.json");
  SceneFile::Build(engine, scene, "m.json");
  auto* box = engine.Find("B")->GetComponent<BoxCollider2D>();
  EXPECT_EQ(box->bounciness, 1);
  EXPECT_EQ(box->friction, 0);
  EXPECT_EQ(box->material, "Bouncy");
  auto message = [&](const std::string& name) {
    try {
      box->ApplyMaterial(name);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message("Bouncey"), "physics material 'Bouncey' not found (no Resources/PhysicsMaterials/Bouncey.json) (did you mean 'Bouncy'?)");
  EXPECT_EQ(message("Odd"), "physics material 'Odd': unknown field 'bounce'");
  EXPECT_EQ(message("../x"), "bad physics material name '../x'");
  fs::remove_all(root);
}

}  // namespace
}  // namespace mg

namespace mg {
namespace {

// Values a bundle may carry that no solver takes: the world stays finite.
TEST(PhysicsMaterials, WildValuesAreBounded) {
  Engine engine;
  engine.physics().gravity = {0, -981};
  Entity* floor = engine.CreateEntity("floor");
  auto* fc = floor->AddComponent<BoxCollider2D>();
  fc->size = {2000, 100};
  fc->bounciness = 1e30f;
  fc->friction = std::nanf("");
  Entity* ball = engine.CreateEntity("ball");
  ball->transform().SetPosition({0, 300, 0});
  ball->AddComponent<Rigidbody2D>();
  auto* c = ball->AddComponent<CircleCollider2D>();
  c->radius = 25;
  c->bounciness = std::numeric_limits<float>::infinity();
  c->friction = -5;
  for (int i = 0; i < 300; ++i) engine.Step(0.02);
  Vec3 p = ball->transform().position();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_LT(p.y, 400) << "a bounce of 1 at most: the ball never climbs above where it fell from";
}

}  // namespace
}  // namespace mg
