// What a Lua author meets first: typos in engine names fail where they are made with the name
// meant, colours written as in scenes, and which files run and are watched.
#include <filesystem>

#include "LuaTestSupport.h"
#include "platform/core/NameSuggest.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaState.h"
#include "platform/ui/Graphic.h"

using namespace mg;
using namespace mg::test;

namespace fs = std::filesystem;

namespace {
struct AuthorTest : LuaFixture {
  void SetUp() override {
    LuaFixture::SetUp();
    RegisterEngineApi(*lua);
  }
};
}  // namespace

TEST(NameSuggest, NearestKnownName) {
  const std::vector<std::string> known = {"Input", "Time", "Physics2D", "Move", "deltaTime", "gravity", "PlayAudio", "Image"};
  const std::pair<const char*, const char*> cases[] = {
      {"Inputs", "Input"},   {"Moev", "Move"},        {"detlaTime", "deltaTime"}, {"gravty", "gravity"},
      {"PlayAudo", "PlayAudio"}, {"time", "Time"},    {"Imgae", "Image"},         {"Zebra", ""},
      {"Input", ""},        {"", ""},                 {"x", ""},
  };
  for (auto [typed, meant] : cases) EXPECT_EQ(NearestName(typed, known), meant) << typed;
  EXPECT_EQ(DidYouMean("Inputs", known), " (did you mean 'Input'?)");
  EXPECT_EQ(DidYouMean(std::string(10000, 'a'), known), "") << "long names are not compared";
}

// Every engine table raises on a name it does not have, at the line that reads it.
TEST_F(AuthorTest, EngineTablesRaiseOnUnknownNamesWithTheNameMeant) {
  const std::pair<const char*, const char*> cases[] = {
      {"local x = engine.Inputs", "test.lua:1: engine has no member 'Inputs' (did you mean 'Input'?)"},
      {"local x = tween.Moev", "test.lua:1: tween has no member 'Moev' (did you mean 'Move'?)"},
      {"local x = engine.Time.detlaTime", "test.lua:1: Time has no member 'detlaTime' (did you mean 'deltaTime'?)"},
      {"local x = engine.Physics2D.gravty", "test.lua:1: Physics2D has no member 'gravty' (did you mean 'gravity'?)"},
      {"local x = engine.Input.GetPointerDwn", "test.lua:1: Input has no member 'GetPointerDwn' (did you mean 'GetPointerDown'?)"},
      {"local x = engine.Nothing", "test.lua:1: engine has no member 'Nothing'"},
      {"local e = engine.CreateEntity('a'); local x = e.nmae", "test.lua:1: Entity has no member 'nmae' (did you mean 'name'?)"},
      {"local e = engine.CreateEntity('a'); e:GetComponent('Imag')",
       "test.lua:1: Entity.GetComponent: no component class 'Imag' (did you mean 'Image'?)"},
  };
  for (auto [code, message] : cases) EXPECT_EQ(ErrorOf(code), message) << code;
  // Known names read as before; a game may still add its own names to engine tables.
  Run("assert(engine.Input ~= nil and engine.Time.deltaTime ~= nil and tween.Move ~= nil)");
  Run("engine.myThing = 3; assert(engine.myThing == 3)");
}

TEST_F(AuthorTest, ColoursFromHexStrings) {
  Run(R"(
    local c = engine.Color.FromHex("#e06060")
    assert(math.abs(c.r - 224 / 255) < 1e-6 and math.abs(c.g - 96 / 255) < 1e-6 and c.a == 1, tostring(c))
    local d = engine.Color.FromHex("#FF000080")
    assert(d.r == 1 and math.abs(d.a - 128 / 255) < 1e-6, tostring(d))
    local e = engine.CreateEntity("panel")
    local img = e:AddComponent("Image")
    img.color = "#e06060"
    assert(math.abs(img.color.r - 224 / 255) < 1e-6, tostring(img.color))
  )");
  EXPECT_EQ(ErrorOf("engine.Color.FromHex('e06060')"), "test.lua:1: Color.FromHex: expected \"#rrggbb\" or \"#rrggbbaa\", got 'e06060'");
  EXPECT_NE(ErrorOf("engine.CreateEntity('p'):AddComponent('Image').color = '#zz0000'").find("must be a Color"), std::string::npos);
}

// The log says which copy of a script ran; required files are named and watched too.
TEST_F(AuthorTest, EveryScriptRunIsLoggedAndRequiredFilesAreWatched) {
  WriteText(game.path / "Resources/Lua/Main.lua", "require 'lib.Helper'; Main = {v = Helper.v}");
  WriteText(game.path / "Resources/Lua/lib/Helper.lua", "Helper = {v = 1}");
  lua->DoFile("Main");
  EXPECT_TRUE(log->Contains("Lua: running resource Lua/Main.lua"));
  EXPECT_TRUE(log->Contains("Lua: running resource Lua/lib/Helper.lua"));
  EXPECT_EQ(lua->watcher().watched(), 2u) << "the required file is watched";
  auto file = game.path / "Resources/Lua/lib/Helper.lua";
  auto before = fs::last_write_time(file);
  WriteText(file, "Helper = {v = 2}");
  fs::last_write_time(file, before + std::chrono::seconds(2));
  EXPECT_EQ(lua->watcher().ReloadChanged(), 1);
  Run("assert(Helper.v == 2)");
}

// A copy in the download folder comes first for a launch; a run of a game folder that turns
// downloads off runs the folder's own script.
TEST(ScriptDownloads, OffTheGameFolderRunsNotTheDownloadedCopy) {
  TempDir data, game;
  WriteText(data.path / "Android/Lua/Game.lua", "FROM = 'download'");
  WriteText(game.path / "Resources/Lua/Game.lua", "FROM = 'folder'");
  for (bool downloads : {true, false}) {
    EngineOptions o;
    o.persistentDataPath = data.str();
    o.dataPath = game.str();
    o.scriptDownloads = downloads;
    Engine engine(o);
    engine.resources().SetRoot(game.str() + "/Resources");
    LogCapture log(engine.log());
    LuaState lua(engine);
    lua.DoFile("Game");
    lua_getglobal(lua.L(), "FROM");
    EXPECT_STREQ(lua_tostring(lua.L(), -1), downloads ? "download" : "folder");
    lua_pop(lua.L(), 1);
    EXPECT_TRUE(log.Contains(downloads ? "Lua: running " + data.str() + "/Android/Lua/Game.lua" : "Lua: running resource Lua/Game.lua"));
  }
}

// A missing script names the near one.
TEST_F(AuthorTest, AMissingScriptSuggestsTheNearOne) {
  WriteText(game.path / "Resources/Lua/Breaker.lua", "x = 1");
  try {
    lua->DoFile("Braeker");
    FAIL() << "ran";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "cannot find file 'Braeker.lua' (did you mean 'Breaker.lua'?)");
  }
}

// A required module that returns a table: the table the scripts hold gets the new functions.
TEST_F(AuthorTest, AReloadedModuleUpdatesTheTableScriptsHold) {
  WriteText(game.path / "Resources/Lua/lib/Rules.lua", "local M = {}; function M.Points() return 1 end; return M");
  Run("Rules = require 'lib.Rules'");
  auto file = game.path / "Resources/Lua/lib/Rules.lua";
  auto before = fs::last_write_time(file);
  WriteText(file, "local M = {}; function M.Points() return 5 end; return M");
  fs::last_write_time(file, before + std::chrono::seconds(2));
  EXPECT_EQ(lua->watcher().ReloadChanged(), 1);
  Run("assert(Rules.Points() == 5 and require('lib.Rules') == Rules)");
}

// Resources that find nothing name the nearest one the game has.
TEST_F(AuthorTest, ResourceWarningsNameTheNearResource) {
  WriteText(game.path / "Resources/Prefabs/Brick.json", R"({"name": "Brick"})");
  Run("assert(engine.Resources.LoadPrefab('Prefabs/Brik') == nil)");
  EXPECT_TRUE(log->Contains("engine.Resources.LoadPrefab: nothing at 'Prefabs/Brik' (did you mean 'Prefabs/Brick'?)"));
}
