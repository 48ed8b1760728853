// The time budget of every call into Lua (compiled loops included) and the memory cap.
#include "LuaTestSupport.h"

#include <regex>
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaLoop.h"
#include "platform/tween/TweenManager.h"

extern "C" int luaopen_jit(lua_State* L);

namespace mg::test {
namespace {

constexpr double kBudget = 0.2;
const char* kStopped = "the script ran longer than its time budget of 0.2 s and was stopped";

struct SupervisionTest : LuaFixture {
  void SetUp() override {
    LuaFixture::SetUp();
    lua->SetTimeBudget(kBudget);
  }
};

TEST_F(SupervisionTest, EndlessLoopsAreStoppedAndTheGameStaysStopped) {
  struct Case {
    const char* code;
    const char* where;
  };
  const Case cases[] = {
      {"while true do end", "test.lua:1: "},
      {"local x = 0\nwhile true do x = x + 1 end", "test.lua:2: "},
      {"local t = {}\nfor i = 1, 1e300 do\n  t[i % 8 + 1] = i\nend", "test.lua:"},
      {"repeat local s = ('x'):rep(10) until false", "test.lua:1: "},
      {"local function f(n) return f(n + 1) end\nf(1)", "test.lua:1: "},
      // Caught errors do not buy more time.
      {"while true do pcall(function() while true do end end) end", ""},
      {"while true do xpcall(function() while true do end end, function() while true do end end) end", ""},
      {"local co = coroutine.wrap(function() while true do end end)\nwhile true do pcall(co) end", ""},
  };
  for (const Case& c : cases) {
    std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(kStopped), std::string::npos) << c.code << "\n" << err;
    EXPECT_EQ(err.rfind(c.where, 0), 0u) << c.code << "\n" << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("^test\\.lua:[0-9]+: "))) << err;
    // The first expiry stops the game for good: nothing runs again, and it is reported once.
    EXPECT_TRUE(lua->stopped());
    EXPECT_EQ(ErrorOf("after = 1 + 1"), "the game was stopped: a call into Lua ran longer than its time budget");
    EXPECT_EQ(engine->scriptErrors().count(), 1) << c.code;
    EXPECT_NE(engine->scriptErrors().last().find(kStopped), std::string::npos);
    TearDown();
    SetUp();
  }
}

TEST_F(SupervisionTest, ACompiledLoopIsStopped) {
  // The JIT is on in the state that holds the profiler; prove the loop ran as a trace.
  ASSERT_TRUE(lua->jitProfiled());
  lua_pushcfunction(lua->L(), luaopen_jit);
  lua_pushstring(lua->L(), "jit");
  lua_call(lua->L(), 1, 0);
  std::string err = ErrorOf(R"LUA(
    assert(jit.status())
    local x = 0
    while true do
      x = x + 1
    end
  )LUA");
  EXPECT_EQ(err, std::string("test.lua:5: ") + kStopped);
  // The game is stopped; the test looks past the supervision.
  lua_State* L = lua->L();
  ASSERT_EQ(luaL_loadstring(L, "return require('jit.util').traceinfo(1) ~= nil"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  EXPECT_TRUE(lua_toboolean(L, -1)) << "no trace was compiled";
  lua_pop(L, 1);
}

TEST_F(SupervisionTest, ASecondStateRunsInterpretedUnderTheCountHook) {
  // Another game (engine) in the same process: the first one's stop is not its stop.
  EngineOptions o;
  o.persistentDataPath = data.str();
  Engine other(o);
  auto second = std::make_unique<LuaState>(other);
  second->SetTimeBudget(kBudget);
  EXPECT_TRUE(second->jitProfiled());  // the newest idle state takes the profiler
  EXPECT_FALSE(lua->jitProfiled());
  EXPECT_NE(ErrorOf("local x = 0 while true do x = x + 1 end").find(kStopped), std::string::npos);
  try {
    second->DoString("while true do end", "second.lua");
    FAIL() << "not stopped";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), std::string("second.lua:1: ") + kStopped);
  }
  second.reset();
  EXPECT_TRUE(lua->jitProfiled());  // handed back
}

TEST_F(SupervisionTest, AStateMadeWhileTheProfilerIsBusyStopsLoopsToo) {
  // Made from inside a call of the profiled state, it cannot take the profiler and must run
  // interpreted, although opening its libraries switched its JIT on.
  struct Maker {
    Engine* engine;
    std::unique_ptr<LuaState> made;
  } maker{engine.get(), nullptr};
  lua_pushlightuserdata(lua->L(), &maker);
  lua_pushcclosure(
      lua->L(),
      [](lua_State* L) -> int {
        auto* m = static_cast<Maker*>(lua_touserdata(L, lua_upvalueindex(1)));
        m->made = std::make_unique<LuaState>(*m->engine);
        return 0;
      },
      1);
  lua_setglobal(lua->L(), "makeState");
  ASSERT_TRUE(lua->jitProfiled());
  Run("makeState()");
  ASSERT_TRUE(maker.made);
  EXPECT_FALSE(maker.made->jitProfiled());
  maker.made->SetTimeBudget(kBudget);
  try {
    maker.made->DoString("local x = 0\nwhile true do\n  x = x + 1\nend", "made.lua");
    ADD_FAILURE() << "not stopped";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find(kStopped), std::string::npos) << e.message();
  }
  maker.made.reset();
}

TEST_F(SupervisionTest, BeatsAndTweenCallbacksAreStoppedAndTheGameStaysStopped) {
  RegisterEngineApi(*lua);
  std::vector<std::string> reported;
  lua->SetErrorHandler([&](const std::string& text) { reported.push_back(text); });
  engine->CreateEntity("Host")->AddComponent<LuaLoop>()->Bind(*lua);
  Run(R"LUA(
    frames, values = 0, 0
    local hung = false
    UpdateBeat:Add(function()
      frames = frames + 1
      if not hung then
        hung = true
        while true do end
      end
    end)
    local stuck = false
    tween.Value(0, 1, 10, function(v)
      values = values + 1
      if not stuck then
        stuck = true
        while true do end
      end
    end)
  )LUA");
  Step(4);
  // The beat hung in the first frame: neither it nor the tween ran again.
  lua_State* L = lua->L();
  lua_getglobal(L, "frames");
  lua_getglobal(L, "values");
  EXPECT_EQ(lua_tointeger(L, -2), 1);
  EXPECT_LE(lua_tointeger(L, -1), 1);
  lua_pop(L, 2);
  ASSERT_EQ(reported.size(), 1u);
  // The game's own line, not the beat dispatcher's, with the traceback from there.
  EXPECT_EQ(reported[0].rfind(std::string("test.lua:8: ") + kStopped + "\nstack traceback:", 0), 0u) << reported[0];
  EXPECT_EQ(engine->scriptErrors().count(), 1);
}

TEST_F(SupervisionTest, ARunawayAllocationFailsAsNotEnoughMemory) {
  lua->SetMemoryCap(size_t(32) << 20);
  const char* attacks[] = {
      "local t = {} for i = 1, 1e9 do t[i] = i end",
      "local s = 'x' while true do s = s .. s end",
      "local t = {} while true do t[#t + 1] = ('y'):rep(4096) .. #t end",
      "local s = ('z'):rep(1024 * 1024 * 1024)",
  };
  for (const char* code : attacks) {
    EXPECT_EQ(ErrorOf(code), "not enough memory") << code;
    lua_gc(lua->L(), LUA_GCCOLLECT, 0);
    EXPECT_LT(lua->memoryUsed(), size_t(8) << 20) << code;
    Run("local t = {} for i = 1, 1000 do t[i] = tostring(i) end");
    // Reported like every script error: with a traceback part.
    std::vector<std::string> reported;
    lua->SetErrorHandler([&](const std::string& text) { reported.push_back(text); });
    lua->DoString(std::string("function attack() ") + code + " end");
    EXPECT_FALSE(lua->TryCall("attack"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "not enough memory\nstack traceback:\n\t(none: the Lua state reached its memory cap of 32 MiB)");
    lua->SetErrorHandler(nullptr);
    lua_gc(lua->L(), LUA_GCCOLLECT, 0);
  }
}

TEST_F(SupervisionTest, LimitsComeFromTheEngine) {
  EngineOptions o;
  o.persistentDataPath = data.str();
  o.limits.luaTimeBudget = 0.5;
  o.limits.luaMemoryCap = 1 << 20;
  Engine e(o);
  LuaState s(e);
  EXPECT_EQ(s.timeBudget(), 0.5);
  EXPECT_EQ(s.memoryCap(), size_t(1) << 20);
  EXPECT_EQ(Engine().limits().luaTimeBudget, 2.0);
  EXPECT_EQ(Engine().limits().luaMemoryCap, size_t(256) << 20);
}

}  // namespace
}  // namespace mg::test
