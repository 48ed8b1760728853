// The demo game: a headless frame next to an empty frame, start-up to the first frame, and a
// module call into Lua by dotted name next to the raw lookup and call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "GameSetup.h"
#include "minigame/MiniGameController.h"
#include "platform/core/Engine.h"
#include "../Paired.h"

using namespace mg;

namespace {
const std::string kGame = std::string(MG_SOURCE_DIR) + "/games/pipsling";

std::unique_ptr<Engine> Start(const std::string& game) {
  EngineOptions o;
  o.persistentDataPath = (std::filesystem::temp_directory_path() / ("mg-bench-game-" + std::to_string(::getpid()))).string();
  o.dataPath = game;
  auto e = std::make_unique<Engine>(o);
  cli::LoadGameFolder(*e, game);
  e->scenes().LoadScene(cli::MainScene(game));
  return e;
}

std::unique_ptr<Engine> StartDemo() { return Start(kGame); }

// A game folder whose one scene is empty: the in-process part of start-up (bench/startup.sh
// times whole processes, where the budget applies).
std::string EmptyGame() {
  auto dir = std::filesystem::temp_directory_path() / ("mg-bench-empty-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Scenes");
  std::FILE* f = std::fopen((dir / "Scenes" / "Main.json").c_str(), "w");
  if (f) std::fputs("{\"objects\": []}", f), std::fclose(f);
  return dir.string();
}

void EmptyFrame(benchmark::State& st) {
  Engine engine;
  for (auto _ : st) engine.Step(1.0 / 60);
}
BENCHMARK(EmptyFrame);

// The game in play: a turning board, a waiting dart, the menu and the banner set up.
void DemoFrame(benchmark::State& st) {
  auto e = StartDemo();
  MiniGameController::Instance->CallLuaFunction("Pipsling.StartGame");
  for (int i = 0; i < 180; ++i) e->Step(1.0 / 60);
  for (auto _ : st) e->Step(1.0 / 60);
  st.counters["budget_us"] = 166;  // 1% of a 60 fps frame
}
BENCHMARK(DemoFrame)->Unit(benchmark::kMicrosecond);

void StartUpToFirstFrame(benchmark::State& st) {
  for (auto _ : st) {
    auto e = StartDemo();
    e->Step(1.0 / 60);
    st.PauseTiming();
    e.reset();
    st.ResumeTiming();
  }
  st.counters["budget_ms"] = 50;
}
BENCHMARK(StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void StartUpEmptyGame(benchmark::State& st) {
  std::string game = EmptyGame();
  for (auto _ : st) {
    auto e = Start(game);
    e->Step(1.0 / 60);
    st.PauseTiming();
    e.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(StartUpEmptyGame)->Unit(benchmark::kMillisecond)->Iterations(20);

void RawLuaCall(benchmark::State& st) {
  auto e = StartDemo();
  lua_State* L = MiniGameController::Instance->luaState().L();
  luaL_dostring(L, "Pipsling.Bench = function() end");
  for (auto _ : st) {
    lua_getglobal(L, "Pipsling");
    lua_getfield(L, -1, "Bench");
    if (lua_pcall(L, 0, 0, 0) != 0) st.SkipWithError("call failed");
    lua_pop(L, 1);
  }
}
BENCHMARK(RawLuaCall);

void CallLuaFunctionByName(benchmark::State& st) {
  auto e = StartDemo();
  MiniGameController* c = MiniGameController::Instance.Get();
  luaL_dostring(c->luaState().L(), "Pipsling.Bench = function() end");
  for (auto _ : st) c->CallLuaFunction("Pipsling.Bench");
  st.counters["budget_ratio"] = 1.2;
}
BENCHMARK(CallLuaFunctionByName);

// The two above in alternation, 1,000 calls a side per iteration: `ratio` is by name / raw.
void CallLuaFunctionByName_Ratio(benchmark::State& st) {
  auto e = StartDemo();
  MiniGameController* c = MiniGameController::Instance.Get();
  lua_State* L = c->luaState().L();
  luaL_dostring(L, "Pipsling.Bench = function() end");
  Paired(
      st,
      [&] {
        for (int i = 0; i < 1000; ++i) {
          lua_getglobal(L, "Pipsling");
          lua_getfield(L, -1, "Bench");
          if (lua_pcall(L, 0, 0, 0) != 0) st.SkipWithError("call failed");
          lua_pop(L, 1);
        }
      },
      [&] {
        for (int i = 0; i < 1000; ++i) c->CallLuaFunction("Pipsling.Bench");
      });
  st.counters["budget_ratio"] = 1.2;
}
BENCHMARK(CallLuaFunctionByName_Ratio);

}  // namespace

BENCHMARK_MAIN();
