// Engine frame and settings store costs, each next to its baseline in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/tween/TweenManager.h"

using namespace mg;

namespace {
struct Spinner : Component {
  float speed = 1;
  void OnUpdate() override {
    Vec3 e = transform().localEulerAngles();
    e.z += speed * float(engine().time().deltaTime);
    transform().SetLocalEulerAngles(e);
  }
};

void EmptyFrame(benchmark::State& st) {
  Engine engine;
  for (auto _ : st) engine.Step(1.0 / 60);
}
BENCHMARK(EmptyFrame);

// 1,000 objects in a hierarchy, 1,000 running tweens and 100 components with an update.
void BusyFrame(benchmark::State& st) {
  Engine engine;
  Entity* root = engine.CreateEntity("Root");
  std::vector<Entity*> all;
  for (int i = 0; i < 1000; ++i) {
    Entity* parent = i % 10 == 0 ? root : all.back();
    std::string name = "E";
    name += std::to_string(i);  // GCC 12 misreads "literal" + std::string&& (-Wrestrict)
    all.push_back(engine.CreateEntity(name, &parent->transform()));
  }
  for (int i = 0; i < 100; ++i) all[i * 10]->AddComponent<Spinner>();
  for (int i = 0; i < 1000; ++i) engine.tweens().MoveLocal(all[i]->transform(), {float(i), 0, 0}, 1e9f);
  engine.Step(1.0 / 60);
  for (auto _ : st) engine.Step(1.0 / 60);
  st.counters["budget_us"] = 200;
}
BENCHMARK(BusyFrame)->Unit(benchmark::kMicrosecond);

// Creating, destroying and unloading N root objects (each with a child and a component): the
// destruction figures read as a ratio to creating the same objects, and stay linear in N.
struct Idle : Component {};

void MakeObjects(Engine& engine, int n) {
  for (int i = 0; i < n; ++i) {
    Entity* e = engine.CreateEntity("E");
    e->AddComponent<Idle>();
    engine.CreateEntity("Child", &e->transform())->AddComponent<Idle>();
  }
}

void CreateObjects(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto engine = std::make_unique<Engine>();
    st.ResumeTiming();
    MakeObjects(*engine, int(st.range(0)));
    st.PauseTiming();
    engine.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(CreateObjects)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Every root destroyed at the end of one frame.
void DestroyObjects(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto engine = std::make_unique<Engine>();
    MakeObjects(*engine, int(st.range(0)));
    engine->Step(1.0 / 60);
    std::vector<Entity*> roots = engine->scenes().active()->roots();
    st.ResumeTiming();
    for (Entity* e : roots) engine->Destroy(e);
    engine->Step(1.0 / 60);
    st.PauseTiming();
    engine.reset();
    st.ResumeTiming();
  }
  st.counters["budget_ratio_to_create"] = 2;
}
BENCHMARK(DestroyObjects)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The scene replaced by an empty one: its roots go at the end of the frame.
void UnloadScene(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto engine = std::make_unique<Engine>();
    engine->scenes().AddSource([](const std::string&, Engine&, Scene&) { return true; });
    MakeObjects(*engine, int(st.range(0)));
    engine->Step(1.0 / 60);
    st.ResumeTiming();
    engine->scenes().LoadScene("Empty");
    engine->Step(1.0 / 60);
    st.PauseTiming();
    engine.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(UnloadScene)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void EngineTeardown(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto engine = std::make_unique<Engine>();
    MakeObjects(*engine, int(st.range(0)));
    engine->Step(1.0 / 60);
    st.ResumeTiming();
    engine.reset();
  }
}
BENCHMARK(EngineTeardown)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The world position of the leaf of a chain of the given depth, read again and again (the
// chain does not move), and read after its root moved each time.
Transform* Chain(Engine& engine, int depth) {
  Transform* t = &engine.CreateEntity("0")->transform();
  for (int i = 1; i < depth; ++i) {
    t = &engine.CreateEntity(std::to_string(i), t)->transform();
    t->SetLocalPosition({1, 0, 0});
    t->SetLocalEulerAngles({0, 0, 1});
  }
  return t;
}

void WorldPosition(benchmark::State& st) {
  Engine engine;
  Transform* leaf = Chain(engine, int(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(leaf->position());
}
// Up to the deepest tree the engine builds (kMaxHierarchyDepth).
BENCHMARK(WorldPosition)->Arg(1)->Arg(10)->Arg(100);

void WorldPositionAfterLeafMove(benchmark::State& st) {
  Engine engine;
  Transform* leaf = Chain(engine, int(st.range(0)));
  float x = 0;
  for (auto _ : st) {
    leaf->SetLocalPosition({x += 1, 0, 0});
    benchmark::DoNotOptimize(leaf->position());
  }
}
BENCHMARK(WorldPositionAfterLeafMove)->Arg(1)->Arg(10)->Arg(100);

std::string DbPath(const char* name) {
  auto d = std::filesystem::temp_directory_path() / ("mg-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return (d / name).string();
}

// The raw statement the store issues, with the same pragmas: the baseline of a store write.
void RawSqliteWrite(benchmark::State& st) {
  std::string path = DbPath("raw.db");
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL);", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO prefs(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", -1, &put, nullptr);
  long long i = 0;
  for (auto _ : st) {
    sqlite3_reset(put);
    sqlite3_bind_text(put, 1, "coins", 5, SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 2, ++i);
    if (sqlite3_step(put) != SQLITE_DONE) st.SkipWithError("write failed");
  }
  sqlite3_finalize(put);
  sqlite3_close(db);
}
BENCHMARK(RawSqliteWrite)->Unit(benchmark::kMicrosecond);

void SettingsStoreWrite(benchmark::State& st) {
  std::string path = DbPath("store.db");
  std::filesystem::remove(path);
  SettingsStore store(path);
  long long i = 0;
  for (auto _ : st) store.SetInt("coins", ++i);
  st.counters["budget_ratio"] = 1.2;
}
BENCHMARK(SettingsStoreWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
