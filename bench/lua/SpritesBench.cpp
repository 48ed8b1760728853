// Sprites moved from Lua and whole frames, each next to its baseline in the same run (Paired.h):
//  - 1,000 sprites moved each frame by an UpdateBeat handler, in four idioms, against the same
//    maths writing into plain Lua tables with no allocation. Each side is stepped as a whole
//    frame through the Lua loop, so the collector's pacing is in the figure.
//  - Frames of N sprites (entity + Image) standing still, and moved from Lua with the fast
//    idiom, as ratios of a frame ten times larger to a smaller one: a frame should cost what
//    changes in it, linearly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaLoop.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Collider2D.h"
#include "platform/ui/Image.h"
#include "../Paired.h"

namespace mg {
namespace {

// Sprite sets in one engine and one game state (a process has one JIT profiler, and only the
// state holding it runs compiled: two states side by side would compare compiled code with the
// interpreter). Set k has its own root and an UpdateBeat handler that moves it with its `body`
// while the Lua global `active` is k: the loop's statement for sprite i, where `t` is its
// transform, `p` a plain table of its own, `x`, `y` the new position and `v` one reused Vec3.
// An empty body adds no handler.
struct World {
  struct Set {
    int count;
    std::string body;
  };
  Engine engine;
  LuaState lua{engine};

  explicit World(const std::vector<Set>& sets) {
    RegisterEngineApi(lua);
    for (size_t k = 0; k < sets.size(); ++k) {
      std::string root = "Root" + std::to_string(k + 1);
      Entity* r = engine.CreateEntity(root);
      for (int i = 0; i < sets[k].count; ++i) engine.CreateEntity("S", &r->transform())->AddComponent<Image>()->size = {16, 16};
      if (sets[k].body.empty()) continue;
      lua.DoString("local k, n, root = " + std::to_string(k + 1) + ", " + std::to_string(sets[k].count) + ", engine.Find('" + root + R"LUA(').transform
        local Vec3, cos, sin = engine.Vec3, math.cos, math.sin
        local ts, ps, v = {}, {}, Vec3(0, 0, 0)
        for i = 1, n do
          ts[i] = root:GetChild(i - 1)
          ps[i] = {x = 0, y = 0, z = 0}
        end
        local time = 0
        UpdateBeat:Add(function(dt)
          if active ~= k then return end
          time = time + dt
          for i = 1, n do
            local t, p = ts[i], ps[i]
            local x, y = cos(time + i) * 100, sin(time + i) * 100
            )LUA" + sets[k].body + R"LUA(
          end
        end)
      )LUA");
    }
    engine.CreateEntity("Loop")->AddComponent<LuaLoop>()->Bind(lua);
    Step(1);  // starts the loop
  }
  void Step(int set) {
    lua_pushinteger(lua.L(), set);
    lua_setglobal(lua.L(), "active");
    engine.Step(1.0 / 60);
  }
};

constexpr const char* kPlainTables = "p.x, p.y, p.z = x, y, 0";

// Frames moving 1,000 sprites with `idiom`, next to frames moving 1,000 plain tables.
void SpritesRatio(benchmark::State& st, const char* idiom, double budget) {
  World w({{1000, kPlainTables}, {1000, idiom}});
  Paired(st, [&] { w.Step(1); }, [&] { w.Step(2); });
  if (budget > 0) st.counters["budget_ratio"] = budget;
}

// What a new table per write costs by itself, without the bridge.
void BM_Sprites1000_PlainTablesWithVec3PerWrite(benchmark::State& st) { SpritesRatio(st, "ps[i] = Vec3(x, y, 0)", 0); }
void BM_Sprites1000_Vec3PerWrite(benchmark::State& st) { SpritesRatio(st, "t.localPosition = Vec3(x, y, 0)", 4.5); }
void BM_Sprites1000_ReusedVector(benchmark::State& st) { SpritesRatio(st, "v.x, v.y = x, y; t.localPosition = v", 0); }
void BM_Sprites1000_NumberSetter(benchmark::State& st) { SpritesRatio(st, "t:SetLocalPosition(x, y, 0)", 3.5); }
BENCHMARK(BM_Sprites1000_PlainTablesWithVec3PerWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1000_Vec3PerWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1000_ReusedVector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1000_NumberSetter)->Unit(benchmark::kMicrosecond);

// Each idiom alone in its state, every frame one of its own: what a game that moves its sprites
// so pays per frame, collection included (for comparisons across builds).
void SpritesAlone(benchmark::State& st, const char* idiom) {
  World w({{1000, idiom}});
  for (auto _ : st) w.Step(1);
}
BENCHMARK_CAPTURE(SpritesAlone, PlainTables, kPlainTables)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SpritesAlone, Vec3PerWrite, "t.localPosition = Vec3(x, y, 0)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SpritesAlone, ReusedVector, "v.x, v.y = x, y; t.localPosition = v")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SpritesAlone, NumberSetter, "t:SetLocalPosition(x, y, 0)")->Unit(benchmark::kMicrosecond);

// Frames where nothing moves (the state has no handler), and frames where every sprite is moved
// from Lua with the fast idiom.
constexpr const char* kMoved = "t:SetLocalPosition(x, y, 0)";

// Static frames of `big` sprites next to static frames of `small`, in two engines.
void BM_StaticFrame_50k_vs_5k(benchmark::State& st) {
  World a({{5000, ""}}), b({{50000, ""}});
  Paired(st, [&] { a.Step(1); }, [&] { b.Step(1); });
  st.counters["budget_ratio"] = 11;
}
// 90k sprites moved next to 9k moved, in one engine holding both sets (an engine holds at most
// kMaxEntities objects, roots and the loop included).
void BM_MovedFrame_90k_vs_9k(benchmark::State& st) {
  World w({{9000, kMoved}, {90000, kMoved}});
  Paired(st, [&] { w.Step(1); }, [&] { w.Step(2); });
  st.counters["budget_ratio"] = 11;
}
// Static box colliders without images, one physics step per frame: the world still walks its
// records each step (their fields may change at any time), but reads the transforms of those
// that moved only.
struct Colliders {
  Engine engine;
  explicit Colliders(int n) {
    for (int i = 0; i < n; ++i) {
      Entity* e = engine.CreateEntity("C");
      e->transform().SetLocalPosition({float(i % 300) * 40, float(i / 300) * 40, 0});
      e->AddComponent<BoxCollider2D>()->size = {20, 20};
    }
    engine.Step(1.0 / 60);
  }
  void Step() { engine.Step(0.02); }  // one physics step per frame
};
void BM_StaticPhysicsFrame_50k_vs_5k(benchmark::State& st) {
  Colliders a(5000), b(50000);
  Paired(st, [&] { a.Step(); }, [&] { b.Step(); });
}
BENCHMARK(BM_StaticFrame_50k_vs_5k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticPhysicsFrame_50k_vs_5k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovedFrame_90k_vs_9k)->Unit(benchmark::kMillisecond);

// The frames themselves, at 1k, 10k and 99k sprites (the most an engine holds with its root and
// loop), one engine each.
void BM_StaticFrame(benchmark::State& st) {
  World w({{int(st.range(0)), ""}});
  for (auto _ : st) w.Step(1);
}
void BM_MovedFrame(benchmark::State& st) {
  World w({{int(st.range(0)), kMoved}});
  for (auto _ : st) w.Step(1);
}
BENCHMARK(BM_StaticFrame)->Arg(1000)->Arg(10000)->Arg(99000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovedFrame)->Arg(1000)->Arg(10000)->Arg(99000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mg

BENCHMARK_MAIN();
