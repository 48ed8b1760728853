#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "../support/TestClock.h"
#include "economy/UIManager.h"
#include "minigame/LoadController.h"
#include "minigame/MiniGameController.h"
#include "module/ModuleComponents.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"
#include "platform/prefs/SettingsStore.h"

namespace mg::test {

namespace fs = std::filesystem;

// A throw-away game folder and data folder, an engine pointed at them, and helpers to step it.
class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root = fs::temp_directory_path() / ("mg-module-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(root);
    fs::create_directories(root / "game/Resources/Lua");
    fs::create_directories(root / "game/Resources/Music");
    fs::create_directories(root / "data");
    // Static instances point at objects of earlier engines; those read as absent, but flags stay.
    MiniGameController::ShowWin = false;
  }
  void TearDown() override {
    if (engine) {
      // Every game state's stack is empty between frames.
      auto empty = [](auto* owner, const char* which) {
        if (!owner) return;
        try {
          EXPECT_EQ(lua_gettop(owner->luaState().L()), 0) << "values left on the " << which << "'s Lua stack";
        } catch (const std::logic_error&) {  // not started: no state yet
        }
      };
      empty(engine->FindComponent<MiniGameController>(), "controller");
      empty(engine->FindComponent<LoadController>(), "loader");
    }
    capture.reset();
    engine.reset();
    fs::remove_all(root);
  }
  void WriteGameFile(const std::string& rel, const std::string& text) {
    fs::create_directories((root / "game" / rel).parent_path());
    std::ofstream(root / "game" / rel, std::ios::binary) << text;
  }
  // Creates the engine; the game's resources are read from the game folder.
  Engine& Start(SimulatedHostOptions host = {}) {
    capture.reset();
    engine.reset();
    EngineOptions o;
    o.persistentDataPath = (root / "data").string();
    o.dataPath = (root / "game").string();
    o.localNow = DateTime::Parse(kTestNowText);
    engine = std::make_unique<Engine>(o);
    engine->resources().SetRoot((root / "game/Resources").string());
    RegisterModuleComponents(*engine);
    InstallSimulatedHost(*engine, host);
    capture = std::make_unique<LogCapture>(engine->log());
    return *engine;
  }
  void Build(const std::string& sceneJson) { SceneFile::Build(*engine, SceneFile::Parse(sceneJson, "test.json"), "test.json"); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Step(1.0 / 60);
  }
  void Seconds(double s) { Frames(int(s * 60 + 0.5)); }
  void Tap(Vec2 p) {
    engine->input().PointerDown(p);
    Frames(1);
    engine->input().PointerUp(p);
    Frames(1);
  }
  // tostring(expr) in the game's Lua state.
  std::string Global(const std::string& expr) {
    auto& lua = MiniGameController::Instance->luaState();
    lua.DoString("__probe = tostring(" + expr + ")", "probe");
    lua_getglobal(lua.L(), "__probe");
    std::string v = lua_tostring(lua.L(), -1);
    lua_pop(lua.L(), 1);
    return v;
  }
  int Count(const std::string& line) const { return capture->Count(line); }
  bool Logged(const std::string& line) const { return capture->Contains(line); }

  fs::path root;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<LogCapture> capture;
};

// 0.05 s of silence as a WAV file, 8 kHz mono 8-bit.
inline std::string SilentWav() {
  std::string d(400, '\x80');
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
    return s;
  };
  return "RIFF" + le(36 + d.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) +
         le(8, 2) + "data" + le(d.size(), 4) + d;
}

}  // namespace mg::test
