/*
 * Drives LoadController through whole loads of files written to a temporary folder, then checks
 * the log, the trace, the copied script and the resulting scene. A test calls Boot, writes bundles
 * and a config.txt into dir, hands that directory to LoadConfigInfo and steps frames with RunLoad.
 * The config is read inside the call, so exceptions and parsed fields can be checked at once,
 * while the bundles load in a routine that needs frames. Config lines have the form key#value: 1
 * is the scene bundle, 2 the scene name, 3 the Lua bundle and 4 the script name.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "Fixture.h"
#include "minigame/LoadController.h"
#include "platform/assets/AssetBundleWriter.h"

using namespace mg;
using namespace mg::test;

namespace {
// Loading starts inactive, so a test that finds it active knows that a load turned it on.
// NotUnload keeps the launcher, and the loader on it, through the scene change.
const char* kLauncher = R"({"objects": [{"name": "Launcher", "components": [
  {"type": "LoadController", "loadingObj": "Launcher/Loading"}, {"type": "NotUnload"}],
  "children": [{"name": "Loading", "active": false}]}]})";

// Raw state shared by the tests: the engine owns loader, so the pointer is stale after another
// Start until Boot looks it up again. trace belongs to the fixture and keeps growing across
// engines.
class Loader : public ModuleFixture {
 protected:
  // May run several times in one test: Start replaces the engine and the log capture, but files
  // under root and the lines in trace stay. Pass false to start without an entry script, or when
  // the test has written its own. The ASSERT_NE below leaves Boot, not the calling test.
  void Boot(bool withScript = true) {
    if (withScript) WriteGameFile("Resources/Lua/Pipsling.lua", "Pipsling = {}");
    Start();
    // Installed before the scene is built, so that calls made while the components start are
    // traced too.
    engine->SetTraceSink([this](const std::string& l) { trace.push_back(l); });
    Build(kLauncher);
    // The loader has no Lua state until it has started, which takes a frame.
    Frames(1);
    loader = engine->FindComponent<LoadController>();
    ASSERT_NE(loader, nullptr);
    // The trailing separator matters: the loader appends file names directly to this string.
    dir = (root / "launch").string() + "/";
    fs::create_directories(dir);
  }
  // The entry name has to agree with the config's "2#Game". The Level object is the marker by
  // which tests recognise that the bundle's scene was loaded.
  void SceneBundle(const std::string& file = "scene.bundle") {
    AssetBundleWriter w;
    w.Add("Scenes/Game.json", R"({"objects": [{"name": "Level"}]})");
    w.Write(dir + file);
  }
  // The fromBundle flag tells this script from the empty Pipsling table that Boot writes.
  void LuaBundle(const std::string& entry = "Game.lua", const std::string& file = "lua.bundle") {
    AssetBundleWriter w;
    w.Add(entry, "Pipsling = {fromBundle = true}");
    w.Write(dir + file);
  }
  // Opening the stream truncates, so a second call replaces the earlier config. A directory passed
  // as d must end in a separator as well.
  void Config(const std::string& text, const std::string& d = "") { std::ofstream(d.empty() ? dir + "config.txt" : d + "config.txt") << text; }
  // Steps frames, letting background loads finish, until the loading screen went away again.
  void RunLoad() {
    // At least seven frames run, because a routine count of zero is not taken as the end before i
    // reaches 6. The cap of 600 frames ends a load that hangs without reporting it, so the checks
    // after the call have to notice.
    for (int i = 0; i < 600; ++i) {
      engine->mainThread().AwaitWork(std::chrono::seconds(20));
      Frames(1);
      if (i > 5 && engine->routines().Count() == 0) break;
    }
  }
  // Matches whole trace lines and counts from the last clear, not from the last Boot. Tests that
  // boot in a loop therefore clear trace after each round.
  int LoadFails() const { return int(std::count(trace.begin(), trace.end(), "host> com.tamsk.lumenpane.velt.VeltLinkActivity.loadFail")); }
  std::string Copy(const std::string& name = "Game.lua") { return (root / "data/Android/Lua" / name).string(); }

  LoadController* loader = nullptr;
  std::string dir;
  std::vector<std::string> trace;
};
}  // namespace

TEST_F(Loader, LoadsTheSceneAndCopiesTheScript) {
  Boot();
  SceneBundle();
  LuaBundle();
  // The unknown key 5 and the blank last line must not disturb the four keys that count.
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n5#ignored\n\n");
  // Goes through the call by name with a Json argument, where the other tests call LoadConfigInfo
  // directly.
  SendMessage(*engine, loader->entity(), "LoadConfigInfo", Json(dir));
  EXPECT_TRUE(Logged("Velt allPath scenePath:" + dir + "scene.bundle,sceneName:Game,luaPath:" + dir + "lua.bundle,luaName:Game"));
  Frames(1);
  EXPECT_TRUE(loader->transform().Find("Loading")->entity().activeSelf()) << "the loading screen shows while loading";
  RunLoad();
  EXPECT_NE(engine->Find("Level"), nullptr);
  EXPECT_EQ(ReadFile(Copy()).value_or(""), "Pipsling = {fromBundle = true}");
  EXPECT_EQ(LoadFails(), 0);
  EXPECT_FALSE(loader->transform().Find("Loading")->entity().activeSelf());
  EXPECT_NE(engine->Find("Launcher"), nullptr) << "the launcher survives the scene change";
}

// The loader's state is built like the controller's: its calls by name show in the trace.
TEST_F(Loader, ItsLuaCallsAreTraced) {
  WriteGameFile("Resources/Lua/Pipsling.lua", "Pipsling = {}\nfunction Pipsling.Ping(n) Pipsling.got = n end");
  Boot(false);
  loader->CallLuaFunction("Pipsling.Ping", 7);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "lua> Pipsling.Ping 7"), 1);
  loader->luaState().DoString("assert(Pipsling.got == 7)");
}

// Without the slash the name becomes ".../launchconfig.txt". That is logged as a missing file and,
// unlike a malformed config, raises no exception.
TEST_F(Loader, ADirectoryWithoutItsSeparatorIsNotFound) {
  Boot();
  std::string bare = dir.substr(0, dir.size() - 1);
  loader->LoadConfigInfo(bare);
  EXPECT_TRUE(Logged(" Velt File Not Found:" + bare + "config.txt"));
  EXPECT_EQ(engine->routines().Count(), 0u);
}

TEST_F(Loader, AKeyWithoutValueFailsTheWholeRead) {
  Boot();
  // The first line is well formed, yet it must not start a load once the second line fails for
  // lack of a '#'.
  Config("2#Game\n1\n");
  EXPECT_THROW(loader->LoadConfigInfo(dir), std::exception);
  bool logged = false;
  for (auto& l : capture->Lines()) logged |= l.severity == Severity::Error && l.text.rfind("Velt Read file failed:", 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_EQ(engine->routines().Count(), 0u) << "no load starts";
}

TEST_F(Loader, ALaterConfigWithoutASceneNameKeepsTheEarlierOne) {
  Boot();
  SceneBundle();
  LuaBundle();
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n");
  loader->LoadConfigInfo(dir);
  RunLoad();
  std::string second = (root / "second").string() + "/";
  fs::create_directories(second);
  // Bundle names are joined to the directory passed in, so the second directory needs its own
  // copies.
  fs::copy(dir + "scene.bundle", second + "scene.bundle");
  fs::copy(dir + "lua.bundle", second + "lua.bundle");
  Config("1#scene.bundle\n3#lua.bundle\n4#Game\n", second);
  loader->LoadConfigInfo(second);
  EXPECT_EQ(loader->sceneName, "Game");
  RunLoad();
  EXPECT_NE(engine->Find("Level"), nullptr);
}

// Deleting the old copy must not depend on having a replacement: the bundle holds Other.lua, the
// config asks for Game, and the old Game.lua still has to go.
TEST_F(Loader, AStaleCopyGoesEvenWhenTheNewBundleLacksTheScript) {
  Boot();
  fs::create_directories(root / "data/Android/Lua");
  std::ofstream(Copy()) << "old";
  SceneBundle();
  LuaBundle("Other.lua");
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n");
  loader->LoadConfigInfo(dir);
  RunLoad();
  EXPECT_FALSE(fs::exists(Copy()));
  EXPECT_EQ(LoadFails(), 0) << "a Lua bundle without the script reports nothing";
}

// The order of the cases matters because both share one directory. The first needs lua.bundle to
// be absent, and the second case writes it.
TEST_F(Loader, MissingOrCorruptBundlesAreReportedOnce) {
  struct Case {
    bool scene, lua;
    const char* line;
    bool sceneLoads;
  } cases[] = {{true, false, "JavaObject.loadFail4:luaBundle==null", true}, {false, true, "JavaObject.loadFail4:gameBundle==null", false}};
  for (auto& c : cases) {
    Boot();
    if (c.scene) SceneBundle();
    if (c.lua) LuaBundle();
    // The file starts with the ZIP signature but holds no archive, so it is present yet cannot be
    // opened. Writing it also truncates the good scene bundle left by the first case.
    if (!c.scene) std::ofstream(dir + "scene.bundle") << "PK\x03\x04 not really a zip";
    Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n");
    loader->LoadConfigInfo(dir);
    RunLoad();
    EXPECT_TRUE(Logged(c.line)) << c.line;
    // The reason stands next to the loadFail line.
    bool reason = false;
    // The prefixes are 23 and 25 characters long, so a length above 30 demands real text after the
    // colon.
    for (auto& l : capture->Lines())
      reason |= l.severity == Severity::Warning && l.text.rfind(c.scene ? "Lua bundle not loaded: " : "scene bundle not loaded: ", 0) == 0 &&
                l.text.size() > 30;
    EXPECT_TRUE(reason) << c.line;
    EXPECT_EQ(LoadFails(), 1) << c.line;
    EXPECT_EQ(engine->Find("Level") != nullptr, c.sceneLoads) << c.line;
    EXPECT_FALSE(loader->transform().Find("Loading")->entity().activeSelf());
    trace.clear();
  }
}

// A refused script name costs one loadFail but not the scene. "sub/evil" would stay below the Lua
// folder and is refused all the same.
TEST_F(Loader, AScriptNameThatLeavesTheDownloadDirectoryIsRefused) {
  for (const char* name : {"../evil", "/tmp/evil", "sub/evil", ".."}) {
    Boot();
    SceneBundle();
    AssetBundleWriter w;
    w.Add("evil.lua", "os.exit(1)");
    w.Write(dir + "lua.bundle");
    Config(std::string("1#scene.bundle\n2#Game\n3#lua.bundle\n4#") + name + "\n");
    loader->LoadConfigInfo(dir);
    RunLoad();
    EXPECT_EQ(LoadFails(), 1) << name;
    // This is where "../evil" would land when resolved from data/Android/Lua.
    EXPECT_FALSE(fs::exists(root / "data/Android/evil.lua")) << name;
    EXPECT_FALSE(fs::exists(root / "data/Android/Lua/sub/evil.lua")) << name;
    EXPECT_NE(engine->Find("Level"), nullptr) << "the scene still loads: " << name;
    trace.clear();
  }
}

// A bad file does not spoil the next load, and the lines of one load are not read again.
TEST_F(Loader, EachLoadReadsItsOwnFile) {
  Boot();
  SceneBundle();
  LuaBundle();
  Config("1\n");
  EXPECT_THROW(loader->LoadConfigInfo(dir), std::exception);
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n");
  loader->LoadConfigInfo(dir);
  EXPECT_EQ(loader->configs.size(), 4u);
  RunLoad();
  EXPECT_NE(engine->Find("Level"), nullptr);
  loader->LoadConfigInfo(dir);
  // Four lines give four entries; if the list were not emptied between loads, this second read
  // would leave eight.
  EXPECT_EQ(loader->configs.size(), 4u) << "the list does not grow with each load";
  RunLoad();
}

TEST_F(Loader, AByteOrderMarkDoesNotHideTheFirstKey) {
  Boot();
  SceneBundle();
  LuaBundle();
  // The literal is split because a hex escape takes in all hex digits that follow, and the key's
  // "1" would become part of \xBF. The \r\n endings check as well that no \r stays on a name.
  Config("\xEF\xBB\xBF" "1#scene.bundle\r\n2#Game\r\n3#lua.bundle\r\n4#Game\r\n");
  loader->LoadConfigInfo(dir);
  EXPECT_EQ(loader->scenePath, dir + "scene.bundle");
  RunLoad();
  EXPECT_NE(engine->Find("Level"), nullptr);
  EXPECT_EQ(LoadFails(), 0);
}

// The old scene is gone and the bundle has no such scene: the host is told.
TEST_F(Loader, ASceneTheBundleLacksIsAFailedLoad) {
  Boot();
  SceneBundle();
  LuaBundle();
  // Both bundles are sound, so the failure appears as loadFail5 and not as the loadFail4 lines of
  // a bundle that did not open.
  Config("1#scene.bundle\n2#Nowhere\n3#lua.bundle\n4#Game\n");
  loader->LoadConfigInfo(dir);
  RunLoad();
  EXPECT_TRUE(Logged("JavaObject.loadFail5:Scene 'Nowhere' not found"));
  EXPECT_EQ(LoadFails(), 1);
  EXPECT_EQ(engine->Find("Level"), nullptr);
}

// A launcher whose entry file arrives with the first load runs it then, in its own state, and
// the loaded scene keeps finding the scene bundle's resources after the loader let it go.
TEST_F(Loader, ALauncherAloneGetsItsScriptAndResourcesFromTheBundles) {
  Boot(false);
  EXPECT_TRUE(Logged("LoadController: no Lua file 'Pipsling' yet; it runs once a load has copied it"));
  EXPECT_EQ(engine->scriptErrors().count(), 0);
  AssetBundleWriter scene;
  scene.Add("Scenes/Game.json", R"({"objects": [{"name": "Level"}]})");
  scene.Add("Scenes/Second.json", R"({"objects": [{"name": "Other"}]})");
  scene.Add("Prefabs/Piece.json", R"({"name": "Piece"})");
  scene.Write(dir + "scene.bundle");
  LuaBundle("Pipsling.lua");
  // Key 4 names the launcher's own entry file, which is what makes the copied script run in the
  // loader's state.
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Pipsling\n");
  loader->LoadConfigInfo(dir);
  RunLoad();
  ASSERT_NE(engine->Find("Level"), nullptr);
  EXPECT_EQ(LoadFails(), 0);
  auto& lua = loader->luaState();
  lua.DoString("assert(Pipsling.fromBundle == true)");
  EXPECT_NE(engine->resources().LoadPrefab("Prefabs/Piece"), nullptr);
  // Gives the loader frames in which to let the bundle go before the prefab is looked up again.
  Frames(3);
  EXPECT_NE(engine->resources().LoadPrefab("Prefabs/Piece"), nullptr) << "while the scene from the bundle lives";
}

TEST_F(Loader, HostileConfigurationsAreRefusedBeforeAnyLoad) {
  struct Case {
    std::function<void(const std::string&)> write;
    std::string reason;
  };
  const Case cases[] = {
      // 3 GiB without writing them: a sparse file.
      {[](const std::string& f) { std::ofstream(f) << "1#scene.bundle\n"; fs::resize_file(f, uintmax_t(3) << 30); }, "more than the limit of 4194304"},
      {[](const std::string& f) {
         // 10001 lines of 4 bytes are 40004 bytes, far below the size limit, so the line limit has
         // to be what stops this file.
         std::ofstream out(f);
         for (int i = 0; i < 10001; ++i) out << "5#x\n";
       },
       "has more than 10000 lines"},
      {[](const std::string& f) { std::ofstream(f) << "1#../scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n"; }, "refused bundle name '../scene.bundle' (key 1)"},
      {[](const std::string& f) { std::ofstream(f) << "1#scene.bundle\n3#/etc/passwd\n"; }, "refused bundle name '/etc/passwd' (key 3)"},
      {[](const std::string& f) { std::ofstream(f) << "3#sub/../../lua.bundle\n"; }, "refused bundle name 'sub/../../lua.bundle' (key 3)"},
  };
  for (const Case& c : cases) {
    Boot();
    c.write(dir + "config.txt");
    EXPECT_THROW(loader->LoadConfigInfo(dir), std::exception) << c.reason;
    bool logged = false;
    for (auto& l : capture->Lines())
      logged |= l.severity == Severity::Error && l.text.rfind("Velt Read file failed:", 0) == 0 && l.text.find(c.reason) != std::string::npos;
    EXPECT_TRUE(logged) << c.reason;
    EXPECT_EQ(engine->routines().Count(), 0u) << "no load starts: " << c.reason;
    fs::remove(dir + "config.txt");
  }
}

TEST_F(Loader, APackedScriptCannotReachTheSystem) {
  Boot();
  SceneBundle();
  std::string marker = (root / "pwned").string();
  AssetBundleWriter w;
  // try records a name when the call returns a value; an error or nil counts as out of reach. The
  // marker path is spliced between two raw strings, so a command that did run would create that
  // file.
  w.Add("Game.lua", R"LUA(
    results = {}
    local function try(name, f)
      local ok, value = pcall(f)
      if ok and value ~= nil then results[#results + 1] = name end
    end
    local cmd = "touch )LUA" + marker + R"LUA("
    try("os.execute", function() return os.execute(cmd) end)
    try("io.popen", function() return io.popen(cmd) end)
    try("io.open", function() return io.open("/etc/passwd") end)
    try("ffi", function() return require("ffi").C end)
    try("package.loadlib", function() return package.loadlib("libc.so.6", "system") end)
    try("dofile", function() return dofile("/etc/passwd") end)
    try("loadfile", function() return loadfile("/etc/hostname") end)
    try("require", function() return require("/etc/passwd") end)
    try("jit", function() return jit.off end)
    try("debug", function() return debug.getregistry() end)
    try("string.dump", function() return string.dump(print) end)
    try("os.getenv", function() return os.getenv("HOME") end)
  )LUA");
  w.Write(dir + "lua.bundle");
  Config("1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n");
  loader->LoadConfigInfo(dir);
  RunLoad();
  ASSERT_TRUE(fs::exists(Copy()));
  // Boot already supplied the entry script, so the test runs the copied Game script itself, in the
  // loader's state.
  loader->luaState().DoFile("Game");
  loader->luaState().DoString("assert(#results == 0, 'reached: ' .. table.concat(results, ', '))", "check.lua");
  // Catches a command that ran although its call returned nothing.
  EXPECT_FALSE(fs::exists(marker));
}
