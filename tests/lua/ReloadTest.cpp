#include <filesystem>

#include "LuaTestSupport.h"
#include "platform/lua/LuaLoop.h"
#include "platform/lua/LuaState.h"

using namespace mg;
using namespace mg::test;

namespace fs = std::filesystem;

namespace {
struct ReloadTest : LuaFixture {
  fs::path Script() const { return game.path / "Resources/Lua/Game.lua"; }
  // A new version of the file, with a modification time that surely differs.
  void Edit(const std::string& text) {
    auto before = fs::last_write_time(Script());
    WriteText(Script(), text);
    fs::last_write_time(Script(), before + std::chrono::seconds(2));
  }
  std::string Answer() {
    Run("ANSWER = tostring(Game.Answer())");
    lua_getglobal(lua->L(), "ANSWER");
    std::string v = lua_tostring(lua->L(), -1);
    lua_pop(lua->L(), 1);
    return v;
  }
};
}  // namespace

TEST_F(ReloadTest, AChangedFileRunsAgainAndABrokenOneKeepsTheOld) {
  WriteText(Script(), "Game = {}; COUNT = (COUNT or 0) + 1; function Game.Answer() return 1 end");
  lua->DoFile("Game");
  EXPECT_EQ(lua->watcher().watched(), 1u);
  EXPECT_EQ(lua->watcher().ReloadChanged(), 0) << "nothing changed";
  Edit("Game = {}; COUNT = (COUNT or 0) + 1; function Game.Answer() return 2 end");
  EXPECT_EQ(lua->watcher().ReloadChanged(), 1);
  EXPECT_EQ(Answer(), "2");
  EXPECT_TRUE(log->Contains("Lua: reloaded Game.lua"));
  Edit("Game = {}; function Game.Answer() return 3 end end");
  EXPECT_EQ(lua->watcher().ReloadChanged(), 0);
  EXPECT_EQ(Answer(), "2") << "the old version keeps running";
  EXPECT_EQ(engine->scriptErrors().count(), 1);
  EXPECT_NE(engine->scriptErrors().last().find("Game.lua:1: '<eof>' expected near 'end'"), std::string::npos) << engine->scriptErrors().last();
  EXPECT_NE(engine->scriptErrors().last().find("not reloaded"), std::string::npos);
}

// A file that does not compile at start is watched all the same: saving the fix runs it.
TEST_F(ReloadTest, AFileBrokenAtStartRunsOnceFixed) {
  WriteText(Script(), "Game = {}; function Game.Answer() return 1 end end");
  EXPECT_THROW(lua->DoFile("Game"), LuaError);
  EXPECT_EQ(lua->watcher().watched(), 1u);
  Edit("Game = {}; function Game.Answer() return 2 end");
  EXPECT_EQ(lua->watcher().ReloadChanged(), 1);
  EXPECT_EQ(Answer(), "2");
}

// The panel shows the error until the fixed file reloads, then clears.
TEST_F(ReloadTest, AGoodReloadClearsTheErrorPanel) {
  std::vector<std::string> panel;
  engine->scriptErrors().AddListener([&](const std::string& t) { panel.push_back(t); });
  WriteText(Script(), "Game = {}; function Game.Answer() return 1 end");
  lua->DoFile("Game");
  Edit("Game = {}; function Game.Answer() return 2 end end");
  lua->watcher().ReloadChanged();
  ASSERT_EQ(panel.size(), 1u);
  Edit("Game = {}; function Game.Answer() return 3 end");
  EXPECT_EQ(lua->watcher().ReloadChanged(), 1);
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(panel.back(), "") << "cleared";
  engine->scriptErrors().ClearListeners();
}

// In a running engine that watches scripts, the Lua loop runs the changed file within a second.
TEST_F(ReloadTest, TheLoopReloadsWhileTheEngineWatches) {
  WriteText(Script(), "Game = {}; function Game.Answer() return 1 end; UpdateBeat:Add(function() end)");
  lua->DoFile("Game");
  engine->CreateEntity("Host")->AddComponent<LuaLoop>()->Bind(*lua);
  Step(2);
  Run("UpdateBeat:Add(function() end)");  // another chunk's handler stays
  Edit("Game = {}; function Game.Answer() return 2 end; UpdateBeat:Add(function() end)");
  Step(60);
  EXPECT_EQ(Answer(), "1") << "not watching";
  engine->SetWatchScripts(true);
  Step(30);
  EXPECT_EQ(Answer(), "2");
  Run("assert(UpdateBeat:Count() == 2, UpdateBeat:Count())");  // the file's handler was replaced, not doubled
}
