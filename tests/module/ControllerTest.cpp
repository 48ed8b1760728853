#include "Fixture.h"
#include "Scenes.h"
#include "minigame/Constant.h"
#include "platform/physics/Collider2D.h"
#include "platform/ui/Button.h"

using namespace mg;
using namespace mg::test;

namespace {
class Controller : public ModuleFixture {
 protected:
  void Boot(const std::string& game = kRecordingGame, const std::string& fields = "") {
    WriteGameFile("Resources/Lua/Pipsling.lua", game);
    for (const char* clip : {"Bg", "Click", "DartShoot"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", "RIFF");
    Start();
    engine->SetTraceSink([this](const std::string& l) { trace.push_back(l); });
    Build(MiniGameScene(fields));
    Frames(1);
  }
  bool Traced(const std::string& l) const { return std::find(trace.begin(), trace.end(), l) != trace.end(); }
  int Lua(const std::string& call) const { return int(std::count(trace.begin(), trace.end(), "lua> " + call)); }
  std::vector<std::string> trace;
};
}  // namespace

TEST_F(Controller, FirstRunHandsSkinOneAndLaterTheStoredSkin) {
  Boot();
  EXPECT_EQ(MiniGameController::Instance->Coins(), 0);
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1"));
  engine->settings().SetInt("lastSelectDart", 3);
  engine->settings().SetString("ShopInfo", R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},)"
                                           R"("2":{"id":2,"isUnlock":false},"3":{"id":3,"isUnlock":true},)"
                                           R"("4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}})");
  Boot();
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 4"));
}

TEST_F(Controller, AStoredSkinThatIsNotOwnedFallsBackToSkinOne) {
  for (int stored : {3, 6, -2, 2147483647}) {
    Boot();
    engine->settings().SetInt("lastSelectDart", stored);
    trace.clear();
    Boot();
    EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1")) << stored;
    EXPECT_TRUE(Logged("lastSelectDart " + std::to_string(stored) + " is not an owned skin; skin 1 is used")) << stored;
  }
}

TEST_F(Controller, TheSceneMayNameAnotherEntryFile) {
  WriteGameFile("Resources/Lua/Other.lua", "Pipsling = {}; function Pipsling.SetDartSprite(n) OTHER = n end");
  Boot(kRecordingGame, R"(, "luaFileName": "Other")");
  EXPECT_EQ(Global("OTHER"), "1");
}

TEST_F(Controller, TheDownloadDirectoryBeatsTheBuiltInScript) {
  fs::create_directories(root / "data/Android/Lua");
  std::ofstream(root / "data/Android/Lua/Pipsling.lua") << "Pipsling = {from = 'download'}";
  fs::create_directories(root / "data/Lua");
  std::ofstream(root / "data/Lua/Pipsling.lua") << "Pipsling = {from = 'search path'}";
  Boot();
  EXPECT_EQ(Global("Pipsling.from"), "download");
  EXPECT_TRUE(Logged("Lua function 'Pipsling.SetDartSprite' not found")) << "a missing function is logged and skipped";
}

TEST_F(Controller, TapsThrowOnlyOnThePlayfield) {
  Boot();
  trace.clear();
  Tap({0, 300});
  ASSERT_EQ(Lua("Pipsling.DartShoot"), 1);
  EXPECT_TRUE(Logged("no ui"));
  auto shot = std::find(trace.begin(), trace.end(), "lua> Pipsling.DartShoot");
  EXPECT_NE(std::find(shot, trace.end(), "audio> DartShoot"), trace.end()) << "the Lua call first, the sound second";
  trace.clear();
  Tap({0, -300});  // the play button
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 0);
  MiniGameController::ShowWin = true;
  Tap({0, 300});
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 0);
}

TEST_F(Controller, KeyAPlaysClick) {
  Boot();
  trace.clear();
  engine->input().KeyDown("a");
  Frames(1);
  EXPECT_TRUE(Traced("audio> Click"));
}

TEST_F(Controller, TheFirstControllerStaysInstance) {
  Boot();
  MiniGameController* first = MiniGameController::Instance.Get();
  Build(MiniGameScene());
  Frames(1);
  EXPECT_EQ(MiniGameController::Instance.Get(), first);
}

TEST_F(Controller, ScreenWidthConstant) {
  EXPECT_EQ(Constant::Compute(1080), -1080);
  EXPECT_EQ(Constant::Compute(720), -1440);
  EXPECT_EQ(Constant::Compute(1440), -1440);
}

TEST_F(Controller, ScreenWidthFollowsTheEngineThatAsks) {
  auto options = [&](const char* name, int width) {
    EngineOptions o;
    o.persistentDataPath = (root / name).string();
    o.screenWidth = width;
    return o;
  };
  Engine narrow(options("narrow", 720));
  Engine wide(options("wide", 1440));
  Engine plain(options("plain", 1080));
  EXPECT_EQ(Constant::ScreenWidth(narrow), -1440);
  EXPECT_EQ(Constant::ScreenWidth(plain), -1080);
  EXPECT_EQ(Constant::ScreenWidth(wide), -1440);
  wide.SetScreenSize(1280, 1920);
  EXPECT_EQ(Constant::ScreenWidth(wide), -1280);
}

// Script failures: each gives one error line with file and line; the game goes on.
TEST_F(Controller, BadScriptsGiveOneClearErrorAndTheGameGoesOn) {
  struct Case {
    const char* name;
    const char* script;
    const char* where;
  } cases[] = {
      {"syntax error", "Pipsling = {\nfunction Pipsling.SetDartSprite(n) end end", "Pipsling.lua:2:"},
      {"runtime error in SetDartSprite", "Pipsling = {}\nfunction Pipsling.SetDartSprite(n)\n  local x = nil\n  return x.y\nend", "Pipsling.lua:4:"},
      {"bridge call with wrong arguments",
       "Pipsling = {}\nfunction Pipsling.SetDartSprite(n)\n  MiniGameController.Instance:SetLevelStatistics('three')\nend",
       "MiniGameController.SetLevelStatistics: argument 1 (level) must be a number, got string"},
  };
  for (auto& c : cases) {
    Boot(c.script);
    std::vector<std::string> errors;
    for (auto& l : capture->Lines())
      if (l.severity == Severity::Error && l.text.rfind("Umeng Start", 0) != 0) errors.push_back(l.text);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].find(c.where), std::string::npos) << c.name << ": " << errors[0];
    Frames(3);
    EXPECT_NE(MiniGameController::Instance.Get(), nullptr);
    EXPECT_NE(engine->Find("MiniGame/Main"), nullptr) << "the menu still works";
  }
}

TEST_F(Controller, AMissingEntryFileIsOneError) {
  WriteGameFile("Resources/Music/Bg.wav", "RIFF");
  Start();
  Build(MiniGameScene());
  std::vector<std::string> errors;
  for (auto& l : capture->Lines())
    if (l.severity == Severity::Error && l.text.rfind("Umeng Start", 0) != 0) errors.push_back(l.text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot find file 'Pipsling.lua'"), std::string::npos) << errors[0];
  EXPECT_EQ(Count("lua> Pipsling.SetDartSprite 1"), 0) << "no skin is handed over";
}

// The bridge, through real Lua scripts.
TEST_F(Controller, LevelStatisticsFromLuaCutTowardZero) {
  Boot();
  trace.clear();
  MiniGameController::Instance->luaState().DoString("MiniGameController.Instance:SetLevelStatistics(3.9)", "t");
  EXPECT_TRUE(Traced("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 3"));
}

TEST_F(Controller, OverlapQueries) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  Entity* self = engine->CreateEntity("Self");
  self->AddComponent<BoxCollider2D>()->size = {50, 50};
  Entity* other = engine->CreateEntity("Other");
  other->transform().SetPosition({400, 0, 0});
  other->AddComponent<BoxCollider2D>()->size = {50, 50};
  other->SetLayer(0);
  lua.DoString(R"(
    local self = engine.Find("Self").transform
    local V = engine.Vec2
    local own = LuaTools.OverlapBoxTransArray(self, V(20, 20), 0)
    assert(own and own.n == 1 and own[1] == nil, "only its own collider: one empty slot")
    assert(LuaTools.OverlapBoxTransArray(self, V(10, 10), 0) ~= nil)
    local both = LuaTools.OverlapBoxTransArray(self, V(900, 20), 0)
    assert(both.n == 2 and both[1] == nil and both[2].entity.name == "Other")
    self.position = engine.Vec3(-800, 0, 0)
    assert(LuaTools.OverlapBoxTransArray(engine.Find("Other").transform, V(10, 10), 45).n == 1)
    local empty = engine.CreateEntity("Nothing").transform
    empty.position = engine.Vec3(0, -900, 0)
    assert(LuaTools.OverlapBoxTransArray(empty, V(10, 10), 0) == nil)
    assert(LuaTools.GetOverlapBoxTran(empty, V(10, 10), 0) == nil)
    -- the one-result query takes the layer number as its mask: layer 0 matches nothing
    local o = engine.Find("Other").transform
    assert(LuaTools.GetOverlapBoxTran(o, V(10, 10), 0) == nil)
    o.entity.layer = 1
    local mate = engine.CreateEntity("Mate")
    mate.transform.position = o.position
    mate:AddComponent("BoxCollider2D").size = V(10, 10)
    assert(LuaTools.GetOverlapBoxTran(o, V(10, 10), 0) == mate.transform, "mask 1 selects layer 0")
  )",
               "overlap");
  EXPECT_TRUE(Logged("Other"));
  EXPECT_TRUE(Logged("?:"));
  EXPECT_TRUE(Logged("?:Mate"));
}

TEST_F(Controller, ADestroyedObjectIsNeverCastToTheExpectedClass) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  Entity* gone = engine->CreateEntity("Gone");
  gone->AddComponent<BoxCollider2D>();
  lua.DoString("gone = engine.Find('Gone'); goneTransform = gone.transform", "setup");
  engine->Destroy(gone);
  Frames(1);
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"LuaTools.OverlapBoxTransArray(gone, engine.Vec2(1, 1), 0)",
       "bridge:1: LuaTools.OverlapBoxTransArray: argument 1 (trans) must be a Transform, got destroyed Entity"},
      {"LuaTools.OverlapBoxTransArray(goneTransform, engine.Vec2(1, 1), 0)",
       "bridge:1: LuaTools.OverlapBoxTransArray: argument 1 (trans) must be a Transform, got destroyed Transform"},
      {"GameRoot.StartLua(gone, coroutine.running(), 'x')",
       "bridge:1: GameRoot.StartLua: self must be a GameRoot, got destroyed Entity (call it with ':')"},
      {"GameRoot.StartLua(goneTransform, coroutine.running(), 'x')",
       "bridge:1: GameRoot.StartLua: self must be a GameRoot, got destroyed Transform (call it with ':')"},
  };
  for (const Case& c : cases) {
    try {
      lua.DoString(c.code, "bridge");
      ADD_FAILURE() << "no error: " << c.code;
    } catch (const LuaError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST_F(Controller, ButtonListenersFromLuaRunInOrder) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString(R"(
    clicks = {}
    local btn = engine.Find("MiniGame/Main/ShopBtn")
    LuaTools.AddBtnLis(btn, function(o) clicks[#clicks + 1] = "a:" .. o.name end)
    LuaTools.AddBtnLis(btn, function(o) clicks[#clicks + 1] = "b" end)
    LuaTools.AddBtnLis(nil, function() error("never") end)
    LuaTools.AddBtnLis(engine.Find("MiniGame/CoinsText"), function() error("never") end)
  )",
               "buttons");
  engine->Find("MiniGame/Main/ShopBtn")->GetComponent<Button>()->Click();
  EXPECT_EQ(Global("table.concat(clicks, ',')"), "a:ShopBtn,b");
}

TEST_F(Controller, CollisionAndTriggerChecks) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString(R"(
    log = {}
    local function body(name, x, trigger, tag)
      local e = engine.CreateEntity(name)
      e.tag = tag
      e.transform.position = engine.Vec3(x, 0, 0)
      local c = e:AddComponent("BoxCollider2D")
      c.size = engine.Vec2(100, 100)
      c.isTrigger = trigger
      return e
    end
    local dart = body("Dart", 0, false, "Dart")
    local rb = dart:AddComponent("Rigidbody2D")
    rb.gravityScale = 0
    local cc = dart:AddComponent("CollisionCheck")
    cc.targetTag = "Board"
    cc.successCallBack = function(other) log[#log + 1] = "hit " .. other.name end
    body("Board", 60, false, "Board")
    local probe = body("Probe", 1000, true, "Probe")
    local tc = probe:AddComponent("TriggerCheck")
    tc.targetTag = "Coin"
    tc.successCallBack = function(other, me) log[#log + 1] = other.name .. ">" .. me.name end
    tc.failedCallBack = function() log[#log + 1] = "miss" end
    body("Coin", 1040, false, "Coin")
    body("Rock", 960, false, "Rock")
    local quiet = body("Quiet", -1000, false, "Dart")
    quiet:AddComponent("Rigidbody2D").gravityScale = 0
    quiet:AddComponent("CollisionCheck").targetTag = "Board"
    body("Wall", -1040, false, "Wall")
  )",
               "contacts");
  Frames(3);
  EXPECT_EQ(Global("table.concat(log, ',')").find("hit Board"), 0u);
  std::string log = Global("table.concat(log, ',')");
  EXPECT_NE(log.find("Coin>Probe"), std::string::npos) << log;
  EXPECT_NE(log.find("miss"), std::string::npos) << log;
  EXPECT_TRUE(Logged("CollisionCheck1"));
  EXPECT_TRUE(Logged("CollisionCheck0")) << "a non-matching contact without a failed callback only logs";
}

TEST_F(Controller, DestroySelfUsesTheDelaySetInTheSameFrame) {
  Boot();
  MiniGameController::Instance->luaState().DoString(R"(
    local e = engine.CreateEntity("Spark")
    local d = e:AddComponent("DestroySelf")
    assert(d.destroyTime == 1)
    d.destroyTime = 0.25
    spark = e
  )",
                                                   "destroy");
  Seconds(0.2);
  EXPECT_EQ(Global("IsAlive(spark)"), "true");
  Seconds(0.15);
  EXPECT_EQ(Global("IsAlive(spark)"), "false");
}

// A win window left open by the scene before must not swallow the taps of the next game.
TEST_F(Controller, StartUpClearsAWinFlagLeftByTheLastScene) {
  MiniGameController::ShowWin = true;
  Boot();
  EXPECT_FALSE(MiniGameController::ShowWin);
  trace.clear();
  Tap({0, 300});
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 1);
}

TEST_F(Controller, SumsAtTheLimitsSaturate) {
  Start();
  engine->settings().SetInt("lastSelectDart", std::numeric_limits<int>::max());
  engine->settings().SetInt("coins", std::numeric_limits<int>::max() - 3);
  Boot();
  // The stored skin names no owned skin: the game gets skin 1, not a number past the last skin.
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1"));
  MiniGameController* c = MiniGameController::Instance.Get();
  c->RefreshCoins(10);
  EXPECT_EQ(c->Coins(), std::numeric_limits<int>::max());
  EXPECT_EQ(engine->settings().GetInt("coins"), std::numeric_limits<int>::max());
  c->SetCoins(std::numeric_limits<int>::min() + 1);
  c->RefreshCoins(-5);
  EXPECT_EQ(c->Coins(), std::numeric_limits<int>::min());
}

TEST_F(Controller, AResourcesLoadThatFindsNothingWarns) {
  Boot(std::string(kRecordingGame) + R"(
    assert(engine.Resources.LoadSprite("Sprites/nothing") == nil)
    assert(engine.Resources.LoadPrefab("Prefabs/Nothing") == nil)
  )");
  EXPECT_TRUE(Logged("engine.Resources.LoadSprite: nothing at 'Sprites/nothing'"));
  EXPECT_TRUE(Logged("engine.Resources.LoadPrefab: nothing at 'Prefabs/Nothing'"));
  EXPECT_EQ(engine->scriptErrors().count(), 0);
}

// A seeded engine gives the game's math.random and engine.Random the same draws every run, and
// the level reward comes from the same source.
TEST_F(Controller, ASeedRepeatsTheGamesDraws) {
  auto run = [this](uint64_t seed) {
    WriteGameFile("Resources/Lua/Pipsling.lua", std::string(kRecordingGame) + R"(
      math.randomseed(os.time())  -- a fixed seed outranks the game's own
      DRAWS = table.concat({math.random(), math.random(6), math.random(10, 20), engine.Random.Range(0, 100)}, " ")
    )");
    for (const char* clip : {"Bg", "Click", "DartShoot"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", "RIFF");
    capture.reset();
    engine.reset();
    EngineOptions o;
    o.persistentDataPath = (root / "data").string();
    o.dataPath = (root / "game").string();
    o.seed = seed;
    o.localNow = DateTime::Parse(kTestNowText);
    engine = std::make_unique<Engine>(o);
    engine->resources().SetRoot((root / "game/Resources").string());
    RegisterModuleComponents(*engine);
    InstallSimulatedHost(*engine, {});
    capture = std::make_unique<LogCapture>(engine->log());
    Build(MiniGameScene());
    Frames(1);
    return Global("DRAWS");
  };
  std::string a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  auto& lua = MiniGameController::Instance->luaState();
  EXPECT_THROW(lua.DoString("math.random(0)"), LuaError);
  EXPECT_THROW(lua.DoString("math.random(3, 1)"), LuaError);
}

// An entry file that cannot be found or does not compile is a script error: counted, shown.
TEST_F(Controller, AnEntryFileThatFailsToLoadIsAScriptError) {
  struct Case {
    const char* fields;
    const char* script;
    const char* message;
  } cases[] = {{R"(, "luaFileName": "Missing")", kRecordingGame, "cannot find file 'Missing.lua'"},
               {"", "Pipsling = {", "Pipsling.lua:1: unexpected symbol near '<eof>'"}};
  for (auto& c : cases) {
    Boot(c.script, c.fields);
    EXPECT_EQ(engine->scriptErrors().count(), 1) << c.message;
    EXPECT_EQ(engine->scriptErrors().last().rfind(c.message, 0), 0u) << engine->scriptErrors().last();
    EXPECT_FALSE(Traced("lua> Pipsling.SetDartSprite 1")) << "no skin is handed over";
  }
}

TEST_F(Controller, AnEndlessEntryFileIsStoppedAndTheGameStaysStopped) {
  WriteGameFile("Resources/Lua/Pipsling.lua", R"LUA(Pipsling = {}
frames = 0
UpdateBeat:Add(function() frames = frames + 1 end)
local x = 0
while true do
  x = x + 1
end
)LUA");
  for (const char* clip : {"Bg", "Click", "DartShoot"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", "RIFF");
  Start();
  engine->limits().luaTimeBudget = 0.2;
  Build(MiniGameScene(""));
  Frames(5);
  bool stopped = false;
  for (auto& l : capture->Lines())
    stopped |= l.severity == Severity::Error && l.text.rfind("Pipsling.lua:", 0) == 0 &&
               l.text.find(": the script ran longer than its time budget of 0.2 s and was stopped\nstack traceback:") != std::string::npos;
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(engine->scriptErrors().stopped());
  EXPECT_EQ(engine->scriptErrors().count(), 1);
  // The beats never run again; the test looks past the supervision.
  lua_State* L = MiniGameController::Instance->luaState().L();
  lua_getglobal(L, "frames");
  EXPECT_EQ(lua_tointeger(L, -1), 0) << "the beats stay stopped";
  lua_pop(L, 1);
}

// Lua hears contacts begin and end with the other object, the point and the normal, next to
// the hit and miss callbacks that stay as they are; a ball with bounciness comes back.
TEST_F(Controller, ContactCallbacksCarryTheContactAndExits) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString(R"(
    log = {}
    local wall = engine.CreateEntity("Wall")
    wall.tag = "Wall"
    wall.transform.position = engine.Vec3(0, 0, 0)
    local wc = wall:AddComponent("BoxCollider2D")
    wc.size = engine.Vec2(100, 400)
    local ball = engine.CreateEntity("Ball")
    ball.transform.position = engine.Vec3(-200, 0, 0)
    local rb = ball:AddComponent("Rigidbody2D")
    rb.gravityScale = 0
    local c = ball:AddComponent("CircleCollider2D")
    c.radius = 25
    c.bounciness = 1
    c.friction = 0
    assert(c.bounciness == 1 and c.friction == 0)
    rb.continuous = true
    rb.velocity = engine.Vec2(600, 0)
    local cc = ball:AddComponent("CollisionCheck")
    cc.targetTag = "Wall"
    cc.successCallBack = function(other) log[#log + 1] = "hit " .. other.name end
    cc.enterCallBack = function(c) log[#log + 1] = string.format("enter %s %.0f,%.0f n=%.0f,%.0f", c.gameObject.name, c.point.x, c.point.y, c.normal.x, c.normal.y) end
    cc.exitCallBack = function(c) log[#log + 1] = "exit " .. c.gameObject.name end
    ballBody = rb
  )",
               "contacts");
  Seconds(1);
  EXPECT_EQ(Global("table.concat(log, ',')"), "hit Wall,enter Wall -50,0 n=-1,0,exit Wall");
  EXPECT_EQ(Global("ballBody.velocity.x < -550"), "true") << "bounced back at full speed";
}

// A game without the Pipsling table hears one clear error at start, and one line per missing
// function afterwards, however often it is tapped.
TEST_F(Controller, AMissingEntryTableIsOneClearErrorAtStart) {
  Boot("Breaker = {}");
  EXPECT_EQ(engine->scriptErrors().count(), 1);
  EXPECT_EQ(engine->scriptErrors().last(),
            "Lua: Pipsling.lua defines no global table Pipsling (define a global table Pipsling: the module calls Pipsling.SetDartSprite, "
            "Pipsling.StartGame, Pipsling.DartShoot and Pipsling.GameOver)");
  for (int i = 0; i < 3; ++i) Tap({0, 300});
  EXPECT_EQ(Count("Lua function 'Pipsling.DartShoot' not found (no global table Pipsling: define a global table Pipsling in the entry file)"), 1);
}

// A tap's position reaches the game through the input while Pipsling.DartShoot runs.
TEST_F(Controller, DartShootReadsTheTapPositionFromTheInput) {
  Boot("Pipsling = {}; function Pipsling.SetDartSprite() end; "
       "function Pipsling.DartShoot() local p = engine.Input.pointerPosition; TAP = p.x .. ',' .. p.y end");
  Tap({120, 300});
  EXPECT_EQ(Global("TAP"), "120,300");
}
