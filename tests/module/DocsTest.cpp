// Runs every "```lua module" example of docs/lua-api.md in the mini-game test scene.
#include "../support/DocExamples.h"
#include "Fixture.h"
#include "Scenes.h"
#include "platform/lua/LuaClass.h"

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
