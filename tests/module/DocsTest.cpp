// Runs every "```lua module" example of docs/lua-api.md in the mini-game test scene.
#include "../support/DocExamples.h"
#include "Fixture.h"
#include "Scenes.h"
#include "minigame/LuaBridge.h"
#include "platform/assets/Resources.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaDefinitions.h"

using namespace mg;
using namespace mg::test;

namespace {
class ModuleDocs : public ModuleFixture {};
}  // namespace

TEST_F(ModuleDocs, EveryExampleRuns) {
  auto examples = DocExamples(std::string(MG_SOURCE_DIR) + "/docs/lua-api.md", "```lua module");
  ASSERT_GE(examples.size(), 3u);
  for (auto& ex : examples) {
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    WriteGameFile("Resources/Music/Bg.wav", "RIFF");
    Start();
    Build(MiniGameScene());
    Frames(1);
    LuaState& lua = MiniGameController::Instance->luaState();
    Engine* e = engine.get();
    LuaClass<Engine>(lua, "TestEngine").StaticMethod("step", [e](int frames) {
      for (int i = 0; i < frames; ++i) e->Step(1.0 / 60);
    });
    lua.DoString("step = TestEngine.step", "setup");
    try {
      lua.DoString(std::string(ex.line - 1, '\n') + ex.code, "lua-api.md");
    } catch (const std::exception& err) {
      ADD_FAILURE() << "docs/lua-api.md:" << ex.line << ": " << err.what();
    }
  }
}

// The editor definitions shipped in docs/lua-defs/ are those the registry gives: a member added
// to or removed from the binding fails here until `minigame api --lua-defs docs/lua-defs` ran.
TEST(LuaDefs, TheShippedDefinitionsMatchTheRegistry) {
  EngineOptions o;
  o.persistentDataPath = testing::TempDir();
  Engine engine(o);
  LuaState lua(engine);
  RegisterLuaBridge(lua);
  std::string generated = LuaDefinitions(lua);
  auto shipped = ReadFile(std::string(MG_SOURCE_DIR) + "/docs/lua-defs/minigame.lua");
  ASSERT_TRUE(shipped) << "docs/lua-defs/minigame.lua is missing";
  EXPECT_TRUE(*shipped == generated) << "docs/lua-defs/minigame.lua is out of date: run minigame api --lua-defs docs/lua-defs";
  // The format the language server reads, for the classes authors use most.
  for (const char* line : {"---@class MiniGameController : Component", "---@param level any", "function MiniGameController:SetLevelStatistics(level) end",
                           "---@class Collider2D : Component", "---@field bounciness any", "---@field enterCallBack any",
                           "function engine.Input.GetKeyDown(key) end"})
    EXPECT_NE(generated.find(line), std::string::npos) << line;
}
