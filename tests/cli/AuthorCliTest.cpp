// An author's first game through the command line, as a user runs it: new, check, pack,
// launch, play, api. The real binary, fresh folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "CliRun.h"
#include "platform/assets/Resources.h"

namespace fs = std::filesystem;

namespace {
using mg::test::Exec;
using mg::test::Result;
using mg::test::RunShell;

class AuthorCli : public mg::test::CliFixture {
 protected:
  std::string Path(const std::string& rel) const { return (dir / rel).string(); }
  // Edits a file of a game with sed-like replacement of the first `from`.
  void Replace(const std::string& rel, const std::string& from, const std::string& to) {
    std::string text = mg::ReadFile(Path(rel)).value_or("");
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << rel << ": " << from;
    text.replace(at, from.size(), to);
    std::ofstream(Path(rel), std::ios::trunc) << text;
  }
  static int LevelsWon(const Result& r) {
    std::smatch m;
    return std::regex_search(r.out, m, std::regex(R"((\d+) levels won)")) ? std::stoi(m[1]) : -1;
  }
};
}  // namespace

// The physics template wins a level by itself, without a script error or a warning, and comes
// with the editor's definitions.
TEST_F(AuthorCli, ThePhysicsTemplateWinsALevelByItself) {
  std::string game = Path("Breaker");
  Result made = Exec("new " + game + " --template physics");
  ASSERT_EQ(made.status, 0) << made.out;
  for (const char* f : {"Resources/Prefabs/Ball.json", "Resources/Prefabs/Block.json", "Resources/Sprites/ball.png", ".luarc.json", ".lua-defs/minigame.lua"})
    EXPECT_TRUE(fs::exists(dir / "Breaker" / f)) << f;
  EXPECT_EQ(mg::ReadFile(game + "/.lua-defs/minigame.lua"), mg::ReadFile(std::string(MG_SOURCE_DIR) + "/docs/lua-defs/minigame.lua"));
  EXPECT_NE(mg::ReadFile(game + "/.luarc.json").value_or("").find("\"workspace.library\": [\".lua-defs\"]"), std::string::npos);
  Result checked = Exec("check " + game);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_TRUE(checked.Has(game + ": ok (2 scenes, 2 prefabs, 1 scripts)")) << checked.out;
  Result r = Exec("play --game " + game + " --headless --autoplay --seconds 30 --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_GE(LevelsWon(r), 1) << r.out;
  EXPECT_TRUE(r.Has(" 0 script errors")) << r.out;
  EXPECT_FALSE(r.Has("[W]")) << r.out;
  EXPECT_EQ(Exec("new " + Path("x") + " --template bricks").status, 2);
}

// check names each problem where it is, with the name meant; pack runs the same checks and
// writes nothing for a game with problems.
TEST_F(AuthorCli, CheckAndPackRefuseABrokenGame) {
  std::string game = Path("Bad");
  ASSERT_EQ(Exec("new " + game).status, 0);
  Replace("Bad/Scenes/Bad.json", R"({"type": "PlayUpdate"})", R"({"type": "PlayUpdate"}, {"type": "RigidBody2D"})");
  Replace("Bad/Resources/Prefabs/Bubble.json", R"("type": "Image")", R"("type": "Imagee")");
  Replace("Bad/Resources/Lua/Bad.lua", R"(PlayAudio("Pop"))", R"(PlayAudio("Popp"))");
  std::ofstream(Path("Bad/Resources/Lua/Broken.lua")) << "function x(\n";
  Result r = Exec("check " + game);
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* line : {"/Scenes/Bad.json: MiniGame: unknown component type 'RigidBody2D' (did you mean 'Rigidbody2D'?)",
                           "/Resources/Prefabs/Bubble.json: Bubble: unknown component type 'Imagee' (did you mean 'Image'?)",
                           "/Resources/Lua/Broken.lua:2: <name> or '...' expected near '<eof>'",
                           "/Resources/Lua/Bad.lua:53: unknown clip 'Popp' (no Resources/Music/Popp.wav or .ogg)", ": 4 errors"})
    EXPECT_TRUE(r.Has(game + line)) << line << "\n" << r.out;
  Result pack = Exec("pack " + game + " " + Path("out"));
  EXPECT_EQ(pack.status, 1) << pack.out;
  EXPECT_TRUE(pack.Has("minigame pack: " + game + " not packed")) << pack.out;
  EXPECT_FALSE(fs::exists(Path("out")));

  // A missing sprite and an onClick method that no component has.
  std::string other = Path("Other");
  ASSERT_EQ(Exec("new " + other).status, 0);
  Replace("Other/Scenes/Other.json", R"("method": "Hide")", R"("method": "Hyde")");
  Result click = Exec("check " + other);
  EXPECT_EQ(click.status, 1);
  EXPECT_TRUE(click.Has("calls 'Hyde', which no component of 'MiniGame/WinWnd' has (did you mean 'Hide'?)")) << click.out;
  Replace("Other/Scenes/Other.json", R"("method": "Hyde")", R"("method": "Hide")");
  Replace("Other/Scenes/Other.json", R"("sprite": "Sprites/coin")", R"("sprite": "Sprites/coins")");
  Result sprite = Exec("check " + other);
  EXPECT_EQ(sprite.status, 1);
  EXPECT_TRUE(sprite.Has("sprite 'Sprites/coins' not found (did you mean 'Sprites/coin'?)")) << sprite.out;
  // The launcher's entry file is looked for too (it runs at the launcher's first frame).
  Replace("Other/Scenes/Launcher.json", R"("luaFileName": "Other")", R"("luaFileName": "Othre")");
  Result launcher = Exec("check " + other);
  EXPECT_EQ(launcher.status, 1);
  EXPECT_TRUE(launcher.Has("/Scenes/Launcher.json: LoadController: no Lua file 'Othre' yet; it runs once a load has copied it (did you mean 'Other.lua'?)"))
      << launcher.out;
  Replace("Other/Scenes/Launcher.json", R"("luaFileName": "Othre")", R"("luaFileName": "Other")");
  EXPECT_EQ(Exec("check " + Path("nothing")).status, 2);
  // A script built to exhaust the name search: one literal of 300,000 characters.
  Replace("Other/Scenes/Other.json", R"("sprite": "Sprites/coins")", R"("sprite": "Sprites/coin")");
  std::ofstream(Path("Other/Resources/Lua/Huge.lua")) << "x = PlayAudio(\"" << std::string(300000, 'a') << "\")\n";
  Result huge = Exec("check " + other);
  EXPECT_EQ(huge.status, 0) << huge.out.substr(0, 2000);
  EXPECT_EQ(Exec("check games/pipsling").status, 0);
}

// A launch that loads nothing fails: a missing folder, a folder without its '/', a scene the
// bundle does not have.
TEST_F(AuthorCli, ALaunchThatLoadsNothingExits1) {
  std::string out = Path("pack");
  ASSERT_EQ(Exec("pack games/pipsling " + out).status, 0);
  Result plain = Exec("launch " + out + " --headless --frames 5 --data " + Data());
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_TRUE(plain.Has(" 1 script errors")) << plain.out;
  Result missing = Exec("launch " + Path("nothing") + "/ --headless --frames 5 --data " + Data());
  EXPECT_EQ(missing.status, 1) << missing.out;
  Replace("pack/config.txt", "2#Pipsling", "2#Nowhere");
  Result scene = Exec("launch " + out + "/ --headless --seconds 2 --data " + Data());
  EXPECT_EQ(scene.status, 1) << scene.out;
  EXPECT_TRUE(scene.Has("Scene 'Nowhere' not found")) << scene.out;
  EXPECT_TRUE(scene.Has(" 1 script errors")) << "one failure, counted once: " << scene.out;
}

// After a launch copied its script into the data folder, play of the game folder runs the
// folder's own script, and says so.
TEST_F(AuthorCli, PlayRunsTheGameFolderNotALaunchCopy) {
  std::string game = Path("Mine");
  ASSERT_EQ(Exec("new " + game).status, 0);
  ASSERT_EQ(Exec("pack " + game + " " + Path("pack")).status, 0);
  Result launched = Exec("launch " + Path("pack") + "/ --game " + game + " --headless --seconds 2 --data " + Data());
  ASSERT_EQ(launched.status, 0) << launched.out;
  EXPECT_TRUE(launched.Has("[I] Lua: running " + Data() + "/Android/Lua/Mine.lua")) << launched.out;
  std::ofstream(Path("Mine/Resources/Lua/Mine.lua"), std::ios::app) << "\nLuaLog.Log('edited')\n";
  Result played = Exec("play --game " + game + " --headless --seconds 1 --data " + Data());
  EXPECT_EQ(played.status, 0) << played.out;
  EXPECT_TRUE(played.Has("[I] Lua: running resource Lua/Mine.lua")) << played.out;
  EXPECT_TRUE(played.Has("[I] edited")) << "the edit runs: " << played.out;
  EXPECT_FALSE(played.Has("Android/Lua")) << played.out;
  Result asked = Exec("play --game " + game + " --downloads --headless --seconds 1 --data " + Data());
  EXPECT_TRUE(asked.Has("[I] Lua: running " + Data() + "/Android/Lua/Mine.lua")) << asked.out;
}

// The transcript counts the levels the game reports won, not log lines that read like one: a
// script that prints the log line's text wins nothing by it.
TEST_F(AuthorCli, TheTranscriptCountsReportedWinsNotLogLines) {
  std::string game = Path("Mine");
  ASSERT_EQ(Exec("new " + game).status, 0);
  Replace("Mine/Resources/Lua/Mine.lua", "local Vec3 = engine.Vec3", "print('Debug.log:Lua Call levelStatistics')\nlocal Vec3 = engine.Vec3");
  Result idle = Exec("play --game " + game + " --headless --frames 2 --data " + Data());
  ASSERT_EQ(idle.status, 0) << idle.out;
  EXPECT_TRUE(idle.Has("[I] Debug.log:Lua Call levelStatistics\n")) << idle.out;
  EXPECT_EQ(LevelsWon(idle), 0) << idle.out;
  Result r = Exec("play --game " + game + " --headless --autoplay --trace --seconds 30 --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  int reported = r.Count("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLevel ");
  EXPECT_GE(reported, 1) << r.out;
  EXPECT_EQ(LevelsWon(r), reported) << r.out;
  EXPECT_EQ(r.Count("[I] Debug.log:Lua Call levelStatistics\n"), reported + 1) << "the printed line and one per win: " << r.out;
}

// api --lua-defs writes what docs/lua-defs ships; the default game folder is named as such.
TEST_F(AuthorCli, ApiWritesTheShippedDefinitions) {
  Result r = Exec("api --lua-defs " + Path("defs"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(mg::ReadFile(Path("defs/minigame.lua")), mg::ReadFile(std::string(MG_SOURCE_DIR) + "/docs/lua-defs/minigame.lua"));
  EXPECT_EQ(Exec("api").status, 2);
  for (const char* c : {"check --help", "api --help", "new --help"}) EXPECT_EQ(Exec(c).status, 0) << c;
  Result help = Exec("--help");
  EXPECT_TRUE(help.Has("  check ") && help.Has("  api ")) << help.out;
  Result outside = RunShell("cd " + dir.string() + " && env -u DISPLAY " + MINIGAME_BIN + " play --headless 2>&1");
  EXPECT_EQ(outside.status, 2);
  EXPECT_TRUE(outside.Has("no game folder 'games/pipsling' (the default; pass --game DIR)")) << outside.out;
}
