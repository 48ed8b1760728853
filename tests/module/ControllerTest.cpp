// MiniGameController: start-up, the entry file and its failures, the coin balance, levels won.
#include "ControllerFixture.h"
#include "minigame/MiniGameController.h"

using namespace mg;
using namespace mg::test;

TEST_F(Controller, FirstRunHandsSkinOneAndLaterTheStoredSkin) {
  Boot();
  EXPECT_EQ(MiniGameController::Instance->Coins(), 0);
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1"));
  // The stored skin is an id counted from 0 while the Lua game counts from 1, so id 3 arrives as
  // skin 4. ShopInfo has to mark id 3 as unlocked, or the controller would fall back to skin 1.
  engine->settings().SetInt("lastSelectDart", 3);
  engine->settings().SetString("ShopInfo", R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},)"
                                           R"("2":{"id":2,"isUnlock":false},"3":{"id":3,"isUnlock":true},)"
                                           R"("4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}})");
  Boot();
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 4"));
}

TEST_F(Controller, AStoredSkinThatIsNotOwnedFallsBackToSkinOne) {
  // One value for each way to be unusable: 3 is a real id that was not bought, 6 is just past the
  // ids 0 to 5, -2 is negative, and the largest int would overflow if 1 were added before the
  // check.
  for (int stored : {3, 6, -2, 2147483647}) {
    Boot();
    engine->settings().SetInt("lastSelectDart", stored);
    // The first Boot may already have traced skin 1, so without this clear the check below could
    // pass on the old line.
    trace.clear();
    Boot();
    EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1")) << stored;
    EXPECT_TRUE(Logged("lastSelectDart " + std::to_string(stored) + " is not an owned skin; skin 1 is used")) << stored;
  }
}

TEST_F(Controller, TheSceneMayNameAnotherEntryFile) {
  WriteGameFile("Resources/Lua/Other.lua", "Pipsling = {}; function Pipsling.SetDartSprite(n) OTHER = n end");
  // Boot still writes Pipsling.lua with the recording game, so both files exist. Just Other.lua
  // sets OTHER, which proves that the scene's field decided which one ran.
  Boot(kRecordingGame, R"(, "luaFileName": "Other")");
  EXPECT_EQ(Global("OTHER"), "1");
}

TEST_F(Controller, TheDownloadDirectoryBeatsTheBuiltInScript) {
  fs::create_directories(root / "data/Android/Lua");
  std::ofstream(root / "data/Android/Lua/Pipsling.lua") << "Pipsling = {from = 'download'}";
  fs::create_directories(root / "data/Lua");
  std::ofstream(root / "data/Lua/Pipsling.lua") << "Pipsling = {from = 'search path'}";
  Boot();
  // Three copies of the entry file exist now: the built-in one that Boot wrote, one in data/Lua
  // and one in data/Android/Lua. The last one wins over both others.
  EXPECT_EQ(Global("Pipsling.from"), "download");
  EXPECT_TRUE(Logged("Lua function 'Pipsling.SetDartSprite' not found")) << "a missing function is logged and skipped";
}

TEST_F(Controller, KeyAPlaysClick) {
  Boot();
  trace.clear();
  engine->input().KeyDown("a");
  // The key press is handled by the next step of the engine, so the sound cannot be expected
  // before a frame has run.
  Frames(1);
  EXPECT_TRUE(Traced("audio> Click"));
}

TEST_F(Controller, TheFirstControllerStaysInstance) {
  Boot();
  MiniGameController* first = MiniGameController::Instance.Get();
  // The scene is built a second time on the same engine, without Start, so a second controller
  // starts up while the first is still registered as Instance.
  Build(MiniGameScene());
  Frames(1);
  EXPECT_EQ(MiniGameController::Instance.Get(), first);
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
    // Errors that begin with "Umeng Start" do not come from the script and are left out, so that
    // the count below covers script failures alone.
    for (auto& l : capture->Lines())
      if (l.severity == Severity::Error && l.text.rfind("Umeng Start", 0) != 0) errors.push_back(l.text);
    // ASSERT rather than EXPECT: the next check reads errors[0], which does not exist if nothing
    // was logged.
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].find(c.where), std::string::npos) << c.name << ": " << errors[0];
    // More frames after the failure show that the controller and the menu outlive a broken script.
    Frames(3);
    EXPECT_NE(MiniGameController::Instance.Get(), nullptr);
    EXPECT_NE(engine->Find("MiniGame/Main"), nullptr) << "the menu still works";
  }
}

TEST_F(Controller, AMissingEntryFileIsOneError) {
  // Boot is not used because it would write the entry file that has to be missing here. The music
  // clip is still supplied.
  WriteGameFile("Resources/Music/Bg.wav", "RIFF");
  Start();
  Build(MiniGameScene());
  std::vector<std::string> errors;
  for (auto& l : capture->Lines())
    if (l.severity == Severity::Error && l.text.rfind("Umeng Start", 0) != 0) errors.push_back(l.text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot find file 'Pipsling.lua'"), std::string::npos) << errors[0];
  // Traced would prove nothing in this test: the trace sink is installed by Boot, so the trace
  // vector stays empty.
  EXPECT_EQ(Count("lua> Pipsling.SetDartSprite 1"), 0) << "no skin is handed over";
}

TEST_F(Controller, LevelStatisticsFromLuaCutTowardZero) {
  Boot();
  trace.clear();
  MiniGameController::Instance->luaState().DoString("MiniGameController.Instance:SetLevelStatistics(3.9)", "t");
  // Rounding to the nearest level would send 4 to the host; 3.9 has to arrive as 3.
  EXPECT_TRUE(Traced("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 3"));
}

// Levels won are told as an event with the level, not read from the log: a script that prints
// the log line wins nothing, and a win counts without any log sink listening.
TEST_F(Controller, ALevelWonIsAnEventNotALogLine) {
  Boot();
  MiniGameController* c = MiniGameController::Instance.Get();
  auto& lua = c->luaState();
  // This win is not replayed to listeners added later, but it still counts in levelsWon at the
  // end.
  lua.DoString("MiniGameController.Instance:SetLevelStatistics(2)", "early");  // before anyone listens
  std::vector<int> won, second;
  int id = c->AddLevelWonListener([&](int level) { won.push_back(level); });
  c->AddLevelWonListener([&](int level) { second.push_back(level); });
  capture.reset();  // no log sink at all
  lua.DoString("print('Debug.log:Lua Call levelStatistics')", "fake");
  EXPECT_TRUE(won.empty());
  lua.DoString("MiniGameController.Instance:SetLevelStatistics(5)", "win");
  EXPECT_EQ(won, std::vector<int>{5});
  // Removal goes by the id that the add call returned and leaves the other listener in place:
  // level 6 reaches the second list but not the first.
  c->RemoveLevelWonListener(id);
  lua.DoString("MiniGameController.Instance:SetLevelStatistics(6)", "win");
  EXPECT_EQ(won, std::vector<int>{5});
  EXPECT_EQ(second, (std::vector<int>{5, 6}));
  // Three wins were told, levels 2, 5 and 6; the printed line added none.
  EXPECT_EQ(c->levelsWon(), 3);
}

// A win window left open by the scene before must not swallow the taps of the next game.
TEST_F(Controller, StartUpClearsAWinFlagLeftByTheLastScene) {
  // The flag is static, so it outlives an engine and its scene. It is set before Boot to stand for
  // a window that was never closed.
  MiniGameController::ShowWin = true;
  Boot();
  EXPECT_FALSE(MiniGameController::ShowWin);
  trace.clear();
  Tap({0, 300});
  EXPECT_EQ(Lua("Pipsling.DartShoot"), 1);
}

TEST_F(Controller, SumsAtTheLimitsSaturate) {
  // The settings belong to an engine, so one has to be started before they can be written. Boot
  // then starts again and finds the stored values.
  Start();
  engine->settings().SetInt("lastSelectDart", std::numeric_limits<int>::max());
  engine->settings().SetInt("coins", std::numeric_limits<int>::max() - 3);
  Boot();
  // The stored skin names no owned skin: the game gets skin 1, not a number past the last skin.
  EXPECT_TRUE(Traced("lua> Pipsling.SetDartSprite 1"));
  MiniGameController* c = MiniGameController::Instance.Get();
  // The balance is 3 below the largest int, so adding 10 would overflow by 7; it stops at the
  // limit instead, and the stored value does the same.
  c->RefreshCoins(10);
  EXPECT_EQ(c->Coins(), std::numeric_limits<int>::max());
  EXPECT_EQ(engine->settings().GetInt("coins"), std::numeric_limits<int>::max());
  // The same at the lower end: one above the smallest int, less 5, has to stop at the smallest int
  // and not wrap to a positive balance.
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
  // The asserts run inside the entry file, so a load that returned something other than nil would
  // show up here as a script error.
  EXPECT_EQ(engine->scriptErrors().count(), 0);
}

// A seeded engine gives the game's math.random and engine.Random the same draws every run, and
// the level reward comes from the same source.
TEST_F(Controller, ASeedRepeatsTheGamesDraws) {
  // Builds an engine by hand instead of calling Boot, because the seed is part of the options the
  // engine is constructed with. The rest repeats what a start needs: resource root, components and
  // host are set up before the scene is built.
  auto run = [this](uint64_t seed) {
    WriteGameFile("Resources/Lua/Pipsling.lua", std::string(kRecordingGame) + R"(
      math.randomseed(os.time())  -- a fixed seed outranks the game's own
      DRAWS = table.concat({math.random(), math.random(6), math.random(10, 20), engine.Random.Range(0, 100)}, " ")
    )");
    for (const char* clip : {"Bg", "Click", "DartShoot"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", "RIFF");
    // The capture was made from the old engine's log, so it is let go before that engine is
    // destroyed.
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
  // The three runs happen in the order written. Seed 7 twice must give equal draws and seed 8
  // different ones; the engine of the last run stays alive for the checks below.
  std::string a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  auto& lua = MiniGameController::Instance->luaState();
  // Both calls ask for an empty range, 1 to 0 and 3 to 1, and must raise a Lua error rather than
  // return a number.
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
    // Finding the message at position 0 means that the error begins with it; text that follows,
    // such as a traceback, is allowed.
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
  // The budget belongs to the engine, so it is set after Start and before Build, which runs the
  // endless script. Boot would leave no gap between the two.
  engine->limits().luaTimeBudget = 0.2;
  Build(MiniGameScene(""));
  Frames(5);
  bool stopped = false;
  // The error carries a traceback whose text is not fixed, so the start of the line and the budget
  // message are matched instead of the whole line.
  for (auto& l : capture->Lines())
    stopped |= l.severity == Severity::Error && l.text.rfind("Pipsling.lua:", 0) == 0 &&
               l.text.find(": the script ran longer than its time budget of 0.2 s and was stopped\nstack traceback:") != std::string::npos;
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(engine->scriptErrors().stopped());
  // Five frames have run since the script was stopped, yet the error is counted once.
  EXPECT_EQ(engine->scriptErrors().count(), 1);
  // The beats never run again; the test looks past the supervision.
  lua_State* L = MiniGameController::Instance->luaState().L();
  // The script added its beat before it entered the loop, so a beat that still ran would have
  // raised frames above 0.
  lua_getglobal(L, "frames");
  EXPECT_EQ(lua_tointeger(L, -1), 0) << "the beats stay stopped";
  lua_pop(L, 1);
}

// A game without the Pipsling table hears one clear error at start, and one line per missing
// function afterwards, however often it is tapped.
TEST_F(Controller, AMissingEntryTableIsOneClearErrorAtStart) {
  Boot("Breaker = {}");
  EXPECT_EQ(engine->scriptErrors().count(), 1);
  EXPECT_EQ(engine->scriptErrors().last(),
            "Lua: Pipsling.lua defines no global table Pipsling (define a global table Pipsling: the module calls Pipsling.SetDartSprite, "
            "Pipsling.StartGame, Pipsling.DartShoot and Pipsling.GameOver)");
  // The table is missing for all three taps, but the log may hold just one line about DartShoot.
  for (int i = 0; i < 3; ++i) Tap({0, 300});
  EXPECT_EQ(Count("Lua function 'Pipsling.DartShoot' not found (no global table Pipsling: define a global table Pipsling in the entry file)"), 1);
}
