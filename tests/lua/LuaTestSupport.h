/*
 * Gives each Lua test its own engine, Lua state, log capture and pair of temporary folders. SetUp
 * builds the engine on the folders, then attaches the log capture and the Lua state to it. The
 * test runs Lua text through Run or ErrorOf and moves frames with Step. TearDown checks that the
 * Lua stack is empty and releases the three objects in reverse order.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../support/TestClock.h"
#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"

namespace mg::test {

// A fresh folder under the system temp dir, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("mg-lua-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    // A folder left by an earlier process with the same id would otherwise bring its files into
    // this run.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

void WriteText(const std::filesystem::path& file, const std::string& text);

// An engine with its own data folders and a Lua state on it.
struct LuaFixture : ::testing::Test {
  TempDir data, game;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<LuaState> lua;
  std::unique_ptr<LogCapture> log;

  void SetUp() override {
    EngineOptions o;
    o.persistentDataPath = data.str();
    o.dataPath = game.str();
    o.localNow = DateTime::Parse(kTestNowText);
    engine = std::make_unique<Engine>(o);
    engine->resources().SetRoot(game.str() + "/Resources");
    log = std::make_unique<LogCapture>(engine->log());
    lua = std::make_unique<LuaState>(*engine);
  }
  void TearDown() override {
    // A test may have closed the state itself.
    if (lua) {
      EXPECT_EQ(lua_gettop(lua->L()), 0) << "values left on the Lua stack";
    }
    lua.reset();
    log.reset();
    engine.reset();
  }
  // The LuaError message of running `code`, or "" when it ran.
  std::string ErrorOf(const std::string& code) {
    try {
      lua->DoString(code, "test.lua");
    } catch (const LuaError& e) {
      return e.message();
    }
    return "";
  }
  void Run(const std::string& code) {
    try {
      lua->DoString(code, "test.lua");
    } catch (const LuaError& e) {
      // FAIL returns from Run alone; the calling test goes on.
      FAIL() << e.what();
    }
  }
  void Step(int frames = 1, double dt = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) engine->Step(dt);
  }
};

}  // namespace mg::test
