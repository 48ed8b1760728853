// One physics step and one box query of a dart-game sized world, each next to the bare Box2D
// call doing the same solver work, so the figures read as the cost of the engine layer.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace {

constexpr int kStatic = 40;   // board segments, walls, pickups
constexpr int kDynamic = 10;  // darts in flight
constexpr float kScale = mg::Physics2D::kUnitsPerMetre;

// The scene built through the engine: a row of 40 colliders without a rigidbody at y = 0, x from
// -1200 to 1140, and ten darts above it at y = 300. RawWorld must keep the same layout for the
// figures to compare.
struct EngineWorld {
  mg::Engine engine;
  EngineWorld() {
    engine.physics().gravity = {0, -1000};
    for (int i = 0; i < kStatic; ++i) {
      mg::Entity* e = engine.CreateEntity("s");
      e->transform().SetPosition({i * 60.f - 1200, 0, 0});
      // Even indices become triggers, so 20 of the 40 are sensors; RawWorld uses the same test.
      e->AddComponent<mg::BoxCollider2D>()->isTrigger = i % 2 == 0;
    }
    for (int i = 0; i < kDynamic; ++i) {
      mg::Entity* e = engine.CreateEntity("d");
      e->transform().SetPosition({i * 200.f - 1000, 300, 0});
      e->AddComponent<mg::Rigidbody2D>();
      e->AddComponent<mg::BoxCollider2D>()->size = {20, 80};
    }
  }
};

// The same scene in bare Box2D, with every length and the gravity divided by kScale.
struct RawWorld {
  b2World world{b2Vec2(0, -1000 / kScale)};
  RawWorld() {
    world.SetAllowSleeping(false);  // as the engine runs it
    b2PolygonShape box;
    box.SetAsBox(50 / kScale, 50 / kScale);
    for (int i = 0; i < kStatic; ++i) {
      b2BodyDef def;
      def.position = b2Vec2((i * 60.f - 1200) / kScale, 0);
      b2FixtureDef f;
      f.shape = &box;
      f.isSensor = i % 2 == 0;
      world.CreateBody(&def)->CreateFixture(&f);
    }
    b2PolygonShape dart;
    // SetAsBox takes half extents, so 10 by 40 matches the engine's dart size of 20 by 80.
    dart.SetAsBox(10 / kScale, 40 / kScale);
    for (int i = 0; i < kDynamic; ++i) {
      b2BodyDef def;
      def.type = b2_dynamicBody;
      def.position = b2Vec2((i * 200.f - 1000) / kScale, 300 / kScale);
      world.CreateBody(&def)->CreateFixture(&dart, 1);
    }
  }
};

void BM_RawBox2DStep(benchmark::State& state) {
  RawWorld w;
  // Steps of 0.02 seconds with 8 velocity and 3 position iterations; the world carries on from
  // step to step and is not reset.
  for (auto _ : state) w.world.Step(0.02f, 8, 3);
}
BENCHMARK(BM_RawBox2DStep);

void BM_Physics2DStep(benchmark::State& state) {
  EngineWorld w;
  for (auto _ : state) w.engine.physics().Step(0.02);
}
BENCHMARK(BM_Physics2DStep);

struct Count final : b2QueryCallback {
  int n = 0;
  // Returning true keeps the query going; false would end it at the first fixture.
  bool ReportFixture(b2Fixture*) override { return ++n, true; }
};

void BM_RawQueryAABB(benchmark::State& state) {
  RawWorld w;
  b2AABB box;
  // These corners are in metres, not engine units: a 2 by 2 box centred on (-2, 0).
  box.lowerBound = b2Vec2(-3, -1);
  box.upperBound = b2Vec2(-1, 1);
  for (auto _ : state) {
    // A fresh counter each time, so hits do not add up over iterations.
    Count c;
    w.world.QueryAABB(&c, box);
    benchmark::DoNotOptimize(c.n);
  }
}
BENCHMARK(BM_RawQueryAABB);

void BM_OverlapBoxAll(benchmark::State& state) {
  EngineWorld w;
  for (auto _ : state) benchmark::DoNotOptimize(w.engine.physics().OverlapBoxAll({-200, 0}, {200, 200}, 30));
}
BENCHMARK(BM_OverlapBoxAll);

}  // namespace
