// Runs every ```lua example of docs/lua-api.md against a real engine, and checks that every
// member of the engine's Lua API appears in an example.
#include <fstream>
#include <regex>
#include <sstream>

#include "../support/DocExamples.h"
#include "LuaTestSupport.h"
#include "platform/assets/Sprite.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Animator.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaLoop.h"
#include "platform/physics/Collider2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg::test {
namespace {

using Example = DocExample;

// Returns the whole document, prose included, where Examples returns just the Lua blocks. A file
// that cannot be opened gives an empty string, so the name checks fail rather than pass.
std::string DocText() {
  std::ifstream in(std::string(MG_SOURCE_DIR) + "/docs/lua-api.md");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<Example> Examples() { return DocExamples(std::string(MG_SOURCE_DIR) + "/docs/lua-api.md", "```lua"); }

// Builds a mono 8-bit PCM file in memory. With one byte per sample the sample rate equals the byte
// rate, so byteRate is written twice. The size 36 + dataBytes covers what follows the first 8
// bytes. Samples of 128 are silence in unsigned 8-bit audio: 4000 of them at 8000 per second last
// half a second.
std::string WavBytes(int byteRate, int dataBytes) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string b = "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(byteRate) + le32(byteRate) + le16(1) + le16(8);
  return b + "data" + le32(dataBytes) + std::string(dataBytes, char(128));
}

// Supplies the files, entities and helper functions that the examples refer to by name, so
// renaming one here can break an example in the document.
struct DocsTest : LuaFixture {
  void SetUp() override {
    auto res = game.path / "Resources";
    Texture tex;
    tex.width = 8, tex.height = 16;
    // Four bytes per pixel, all 255: 8 * 16 * 4 = 512 bytes of opaque white.
    tex.rgba.assign(8 * 16 * 4, 255);
    std::filesystem::create_directories(res / "Sprites");
    WritePng(tex, (res / "Sprites" / "dart.png").string());
    WriteText(res / "Sounds" / "hit.wav", WavBytes(8000, 4000));
    WriteText(res / "Prefabs" / "Star.json", R"({"name": "Star", "components": [{"type": "Image", "size": [40, 40]}]})");
    WriteText(res / "Texts" / "hello.txt", "hello");
    LuaFixture::SetUp();
    RegisterEngineApi(*lua);
    lua->OpenCJson();
    BuildScene();
    engine->CreateEntity("LuaRoot")->AddComponent<LuaLoop>()->Bind(*lua);
    // These helpers let an example advance frames and send input. They read engine when called, so
    // they act on the fixture's current engine.
    LuaNamespace(*lua, "")
        .Function("step", [this](int frames) { Step(frames); })
        .Function("touch", [this](float x, float y) { engine->input().PointerDown({x, y}); })
        .Function("key", [this](const std::string& k) { engine->input().KeyDown(k); });
  }
  void BuildScene() {
    // Lives until the function returns, so the field writes after each AddComponent also happen
    // inside the scope.
    Engine::ConstructionScope scope(*engine);
    Entity* canvas = engine->CreateEntity("Canvas");
    Transform* c = &canvas->transform();
    Entity* board = engine->CreateEntity("Board", c);
    board->AddComponent<Image>()->size = {400, 400};
    board->AddComponent<BoxCollider2D>()->size = {400, 400};
    engine->CreateEntity("Score", c)->AddComponent<TextLabel>()->SetText("0");
    Entity* play = engine->CreateEntity("PlayBtn", c);
    play->AddComponent<Image>();
    play->AddComponent<Button>();
    play->transform().SetLocalPosition({0, 500});
    Entity* dart = engine->CreateEntity("Dart", c);
    dart->transform().SetLocalPosition({0, -600});
    dart->AddComponent<Image>()->size = {20, 60};
    dart->AddComponent<CircleCollider2D>()->radius = 20;
    engine->CreateEntity("Music", c)->AddComponent<AudioSource>();
    auto* anim = engine->CreateEntity("Hero", c)->AddComponent<Animator>();
    anim->states = {"Idle", "Run"};
    anim->defaultState = "Idle";
  }
};

TEST_F(DocsTest, EveryExampleRuns) {
  auto examples = Examples();
  // Guards against a document that is missing or no longer parsed, since the loop would then run
  // nothing and pass.
  ASSERT_GE(examples.size(), 20u);
  for (auto& ex : examples) {
    // Each example gets a fresh engine and state.
    TearDown();
    // The calls made by hand stay paired with the test framework's own: its SetUp is undone by the
    // first TearDown, and its TearDown undoes the last SetUp.
    SetUp();
    try {
      // Padding makes Lua's line numbers those of the document.
      lua->DoString(std::string(ex.line - 1, '\n') + ex.code, "lua-api.md");
    } catch (const LuaError& e) {
      ADD_FAILURE() << "example at docs/lua-api.md line " << ex.line << ":\n" << e.what();
    }
  }
}

TEST_F(DocsTest, EveryMemberHasAnExample) {
  std::string all;
  for (auto& ex : Examples()) all += ex.code;
  // Requires '.' or ':' before the name and a word end after it, so s:AddComponent does not count
  // as a use of Add. The class is not checked: one use of a name serves each class that has a
  // member so called.
  auto used = [&](const std::string& pattern) { return std::regex_search(all, std::regex(pattern)); };
  for (auto& [name, type] : lua->Classes()) {
    for (auto& m : lua->MemberNames(*type))
      EXPECT_TRUE(used("[.:]" + m + "\\b")) << name << "." << m << " has no example";
  }
  // Namespace functions and plain tables.
  lua->DoString(R"LUA(
    __names = {}
    for _, ns in ipairs({"engine", "tween", "LuaLog"}) do
      for k, v in pairs(_G[ns]) do
        if type(v) == "function" then __names[#__names + 1] = ns .. "." .. k end
      end
    end
  )LUA");
  lua_State* L = lua->L();
  lua_getglobal(L, "__names");
  for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
    lua_rawgeti(L, -1, i);
    // Copied into a string before the pop, because Lua may free the text once it is off the stack.
    std::string n = lua_tostring(L, -1);
    lua_pop(L, 1);
    // Searches for the full text such as engine.Find, so a call through a local alias does not
    // count.
    EXPECT_NE(all.find(n), std::string::npos) << n << " has no example";
  }
  // Removes the __names table, which stayed on the stack during the loop.
  lua_pop(L, 1);
  std::string doc = DocText();
  for (auto& [name, type] : lua->Classes()) EXPECT_NE(doc.find(name), std::string::npos) << name << " is not documented";
}

}  // namespace
}  // namespace mg::test
