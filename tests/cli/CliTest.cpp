// The command line as a user runs it: the real binary, the real demo game, a fresh data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CliRun.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"

namespace fs = std::filesystem;

namespace {
using mg::test::Exec;
using mg::test::Result;
using mg::test::RunShell;

// The class adds nothing to the fixture; it gives the suite the name Cli, which goes into each
// scratch path as mg-cli-PID-Cli-TESTNAME, so tests running side by side do not share files. SetUp
// creates only dir, not the data folder under it, so a test that needs files in Data() before the
// program has run must create the folder itself.
class Cli : public mg::test::CliFixture {};
}  // namespace

// A command line that is refused must end with status 2, apart from the 1 that other tests expect
// when a run or a prefs action fails. Scripts can tell the two apart, so keep both when adding an
// error.
TEST_F(Cli, HelpAndBadArguments) {
  Result help = Exec("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* c : {"play", "launch", "pack", "prefs"}) EXPECT_TRUE(help.Has(c)) << c;
  for (const char* c : {"play", "launch", "pack", "prefs"}) EXPECT_EQ(Exec(std::string(c) + " --help").status, 0) << c;
  // Exec appends --now to the play and launch rows that have none, so these rows also check that
  // the extra option does not hide the expected complaint. The two --now rows differ in kind:
  // 2026-12-24 lacks the time, while 2026-02-30 10:00:00 has the right shape but names a day that
  // does not exist.
  struct Case {
    const char* args;
    const char* reason;
  } bad[] = {{"dance", "unknown command 'dance'"},
             {"play --bogus", "minigame play: unknown option --bogus"},
             {"play --seconds many", "--seconds takes a number"},
             {"play --ads maybe", "--ads takes watched, unfinished, error or none"},
             {"play --now 2026-12-24", "--now takes a local date-time \"YYYY-MM-DD HH:MM:SS\", not '2026-12-24'"},
             {"play --now \"2026-02-30 10:00:00\"", "not '2026-02-30 10:00:00'"},
             {"play --game /nowhere", "no game folder '/nowhere'"},
             {"prefs frobnicate", "unknown action 'frobnicate'"},
             {"pack games/pipsling", "needs GAME_DIR and OUT_DIR"},
             {"launch", "needs the launch directory first"}};
  for (auto& c : bad) {
    Result r = Exec(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.Has(c.reason)) << c.args << ": " << r.out;
    // Both output streams are merged, so one newline in total means the reason is the whole
    // output, with no usage text or log lines around it.
    EXPECT_EQ(r.Count("\n"), 1) << "one line: " << r.out;
  }
}

// The expected strings that span several lines check order and adjacency as well as presence: a
// line logged between the throw's Lua call and its sound would fail the test. The trace text is
// therefore part of what this test fixes.
TEST_F(Cli, AFirstHeadlessRunPlaysAndStoresTheRewards) {
  Result r = Exec("play --headless --autoplay --trace --seconds 30 --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("lua> Pipsling.SetDartSprite 1\n"));
  EXPECT_TRUE(r.Has("[I] no ui\nlua> Pipsling.DartShoot\naudio> DartShoot\n")) << "a throw: no ui, the Lua call, the sound";
  EXPECT_TRUE(r.Has("[E] Umeng Start*****uMengId:demo-analytics-key*****"));
  EXPECT_TRUE(r.Has("[E] 初始化广告"));
  EXPECT_TRUE(r.Has("[I] Debug.log:Lua Call levelStatistics\n"));
  EXPECT_TRUE(r.Has("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 1\n")) << "level 1 is won within 30 s";
  Result coins = Exec("prefs --data " + Data() + " get coins");
  EXPECT_EQ(coins.status, 0);
  // stoi reads the leading digits and ignores the newline that get prints. The bound is a minimum
  // because autoplay may collect more than the first reward in 30 s.
  EXPECT_GE(std::stoi(coins.out), 4);
}

// The stored index counts from 0 and the Lua call counts from 1, so lastSelectDart 3 means
// SetDartSprite 4. The same stored value is run twice, first without ownership, where the game
// must fall back to skin 1, and then with id 3 unlocked.
TEST_F(Cli, TheStoredSkinIsHandedToTheGame) {
  ASSERT_EQ(Exec("prefs --data " + Data() + " set lastSelectDart 3").status, 0);
  Result locked = Exec("play --headless --trace --frames 2 --data " + Data());
  EXPECT_TRUE(locked.Has("lua> Pipsling.SetDartSprite 1\n")) << "skin 4 is not owned: " << locked.out;
  EXPECT_TRUE(locked.Has("[W] lastSelectDart 3 is not an owned skin; skin 1 is used"));
  // The single quotes belong to the string: they carry the JSON through the shell with its double
  // quotes intact. Ids 0 and 3 are the unlocked ones.
  std::string owned = R"('{"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},"2":{"id":2,"isUnlock":false},)"
                      R"("3":{"id":3,"isUnlock":true},"4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}}')";
  ASSERT_EQ(Exec("prefs --data " + Data() + " set ShopInfo " + owned).status, 0);
  Result r = Exec("play --headless --trace --frames 2 --data " + Data());
  EXPECT_TRUE(r.Has("lua> Pipsling.SetDartSprite 4\n")) << r.out;
}

// Clicks through the shop and the wheel by object path, as a player would.
TEST_F(Cli, ClickingThroughTheShopAndTheWheel) {
  // Each click needs its object to be active at that moment, so the order matters: the shop opens
  // before a skin is picked and bought, and closes before the wheel opens. Dart3 is the third
  // skin, stored as id 2. The temporary stream is closed at the end of its statement, so the file
  // is complete before the game reads it.
  std::string input = (dir / "clicks.txt").string();
  std::ofstream(input) << "0.5 click MiniGame/Main/ShopBtn\n"
                          "1.5 click MiniGame/Shop/Sheet/Content/Dart3\n"
                          "2.0 click MiniGame/Shop/Sheet/BuyDartBtn\n"
                          "2.5 click MiniGame/Shop/Sheet/CloseBtn\n"
                          "3.5 click MiniGame/Main/DrawBtn\n"
                          "4.8 click MiniGame/LuckyDraw/Sheet/GoBtn\n";
  // The result keeps the newline that prefs prints, which is why the comparisons below expect
  // values such as "2\n".
  auto get = [&](const std::string& key) { return Exec("prefs --data " + Data() + " get " + key).out; };
  for (const char* ads : {"watched", "unfinished"}) {
    // Without a fresh folder the second pass would inherit the first one's skin, coins and spin
    // count, and the goNum and coin checks would no longer describe a single run.
    fs::remove_all(dir / "data");
    ASSERT_EQ(Exec("prefs --data " + Data() + " set coins 1000").status, 0);
    Result r = Exec("play --headless --trace --seconds 13 --ads " + std::string(ads) + " --now \"2026-12-24 23:59:58\" --input " +
                    input + " --data " + Data());
    ASSERT_EQ(r.status, 0) << r.out;
    // The first use of the shop grants 100; skin 3 costs 1000 and goes to the game at once.
    EXPECT_FALSE(r.Has("Not Enough Coins:1000")) << r.out;
    EXPECT_TRUE(r.Has("lua> Pipsling.SetDartSprite 3\n")) << r.out;
    EXPECT_EQ(get("lastSelectDart"), "2\n");
    EXPECT_NE(get("ShopInfo").find(R"("2":{"id":2,"isUnlock":true})"), std::string::npos);
    // The run starts at 23:59:58 and the wheel opens at 3.5 s, which is 00:00:01.5 on the next
    // day. The stored moment must therefore have the new date, with the fraction dropped.
    EXPECT_EQ(get("lastDay"), "2026-12-25 00:00:01\n") << "opened 3.5 s after the clock's start";
    // The balance without a prize is 1000 + 100 - 1000 = 100. A watched ad adds one of the wheel's
    // prizes, so 130 coins means a prize of 30; an unfinished ad must leave exactly 100 and not
    // count the spin.
    int coins = std::stoi(get("coins"));
    if (std::string(ads) == "watched") {
      EXPECT_EQ(r.Count("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLuckWheel\n"), 1);
      EXPECT_EQ(get("goNum"), "1\n");
      int prize = coins - 100;
      EXPECT_TRUE(prize == 5 || prize == 10 || prize == 20 || prize == 30 || prize == 50 || prize == 100) << coins;
      EXPECT_EQ(Exec("prefs --data " + Data() + " get luckyPendingPrize").status, 1) << "paid, nothing pending";
    } else {
      EXPECT_EQ(r.Count("updateLuckWheel"), 0);
      EXPECT_TRUE(r.Has("Video not finished"));
      EXPECT_EQ(get("goNum"), "0\n");
      EXPECT_EQ(coins, 100);
    }
  }
}

// Opening the stream again truncates the file, so each script replaces the one before. The first
// script has two taps and a key but expects one StartGame and one DartShoot, so neither the
// starting tap nor the key may throw as well.
TEST_F(Cli, ScriptedInput) {
  std::string input = (dir / "taps.txt").string();
  std::ofstream(input) << "# play, then one throw\n0.5 tap 0 -380\n1.5 tap 0 -640\n2.0 key a\n";
  Result r = Exec("play --headless --trace --seconds 3 --input " + input + " --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.Count("lua> Pipsling.StartGame\n"), 1);
  EXPECT_EQ(r.Count("lua> Pipsling.DartShoot\n"), 1);
  std::ofstream(input) << "0.5 tap 0\n";
  Result bad = Exec("play --headless --seconds 1 --input " + input + " --data " + Data());
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.Has(input + ":1: tap needs X and Y in canvas units")) << bad.out;
  // The comment line counts towards line numbers, hence the :3: in the expected error. StartGame
  // must still appear: whether an object is active is decided when its click is due, not when the
  // script is loaded.
  std::ofstream(input) << "0.2 click MiniGame/Main/PlayBtn\n# the shop panel is not open\n0.5 click MiniGame/Shop/Sheet/BuyDartBtn\n";
  Result inactive = Exec("play --headless --trace --seconds 1 --input " + input + " --data " + Data());
  EXPECT_EQ(inactive.status, 1);
  EXPECT_TRUE(inactive.Has("lua> Pipsling.StartGame\n")) << "the first click played";
  EXPECT_TRUE(inactive.Has(input + ":3: click: no active object 'MiniGame/Shop/Sheet/BuyDartBtn'")) << inactive.out;
  std::ofstream(input) << "0.2 click\n";
  EXPECT_TRUE(Exec("play --headless --seconds 1 --input " + input + " --data " + Data()).Has(":1: click needs an object path"));
}

// Each Exec is a new process, so a value read back has been through the stored file. Asking for a
// deleted key must exit with 1 rather than print an empty value with status 0.
TEST_F(Cli, PrefsKeepsIntegersAndStrings) {
  EXPECT_EQ(Exec("prefs --data " + Data() + " set coins 12").status, 0);
  EXPECT_EQ(Exec("prefs --data " + Data() + " set lastDay '2026-12-23 08:00:00'").status, 0);
  Result list = Exec("prefs --data " + Data() + " list");
  EXPECT_TRUE(list.Has("coins = 12\n"));
  EXPECT_TRUE(list.Has("lastDay = 2026-12-23 08:00:00\n"));
  EXPECT_EQ(Exec("prefs --data " + Data() + " delete coins").status, 0);
  EXPECT_EQ(Exec("prefs --data " + Data() + " get coins").status, 1);
}

TEST_F(Cli, LimitsAreOptions) {
  Result ok = Exec("play --headless --frames 3 --lua-budget 1.5 --lua-memory 64 --texture-budget 128 --data " + Data());
  EXPECT_EQ(ok.status, 0) << ok.out;
  Result bad = Exec("play --headless --frames 3 --lua-budget 0 --data " + Data());
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.Has("--lua-budget takes a number from 0 to 3600, not '0'")) << bad.out;
  // A texture budget too small for the demo's sprites: every refusal names its sprite.
  Result tight = Exec("play --headless --frames 3 --texture-budget 1 --data " + Data());
  // Only the message is checked here, not the exit status, so the test does not settle whether
  // refused sprites should fail the run.
  EXPECT_TRUE(tight.Has("does not fit the game's texture budget of 1 MiB")) << tight.out;
}

// Two separate limits are tested with different statuses: too many bytes is refused with 2, too
// many lines ends with 1.
TEST_F(Cli, OversizedInputFilesAreRefused) {
  std::string big = (dir / "big.txt").string();
  std::ofstream(big) << "0.5 tap 0 0\n";
  // The cast comes before the shift because 3 << 30 is 3221225472, which does not fit a 32-bit
  // int.
  fs::resize_file(big, uintmax_t(3) << 30);  // sparse: 3 GiB that cost nothing
  Result r = Exec("play --headless --frames 2 --input " + big + " --data " + Data());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.Has("input file '" + big + "' has 3221225472 bytes, more than the limit of 4194304")) << r.out;
  std::string many = (dir / "many.txt").string();
  {
    // The inner scope closes the stream, so all the lines are on disk before the game starts.
    // 100001 lines of two bytes are 200002 bytes, far below the 4194304 byte limit, so only the
    // line limit can be hit. It also shows that comment lines count.
    std::ofstream out(many);
    for (int i = 0; i < 100001; ++i) out << "#\n";
  }
  r = Exec("play --headless --frames 2 --input " + many + " --data " + Data());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.Has(many + ": more than 100000 lines")) << r.out;
}

TEST_F(Cli, PrefsTakesNegativeAndLargeIntegers) {
  struct Case {
    std::string value, shown;
  };
  // The values cover a number that starts like an option, one beyond 32 bits and the smallest
  // 64-bit integer. In the last case -- ends the options, so -x is taken as the value and comes
  // back without the --.
  const Case cases[] = {{"-5", "-5"}, {"3000000000", "3000000000"}, {"-9223372036854775808", "-9223372036854775808"}, {"-- -x", "-x"}};
  for (const Case& c : cases) {
    Result set = Exec("prefs --data " + Data() + " set k " + c.value);
    EXPECT_EQ(set.status, 0) << c.value << ": " << set.out;
    Result get = Exec("prefs --data " + Data() + " get k");
    EXPECT_EQ(get.out, c.shown + "\n") << c.value;
  }
  // Twenty nines exceed the largest 64-bit integer, 9223372036854775807. The value must be
  // refused, neither wrapped, clamped nor quietly kept as a string.
  Result huge = Exec("prefs --data " + Data() + " set k 99999999999999999999");
  EXPECT_EQ(huge.status, 2);
  EXPECT_TRUE(huge.Has("'99999999999999999999' is outside the 64-bit integer range the store holds")) << huge.out;
}

// The set verb matters most here: it must fail like the reads instead of replacing the damaged
// file with a new store. The byte comparison after the loop covers all three verbs at once.
TEST_F(Cli, PrefsReportsACorruptStoreAndLeavesItAlone) {
  fs::create_directories(Data());
  const std::string garbage(8192, 'g');
  std::ofstream(Data() + "/settings.db", std::ios::binary) << garbage;
  for (const char* verb : {"list", "get coins", "set coins 1"}) {
    Result r = Exec("prefs --data " + Data() + " " + verb);
    EXPECT_EQ(r.status, 1) << verb;
    EXPECT_TRUE(r.Has("minigame prefs: settings store " + Data() + "/settings.db is corrupt (")) << r.out;
  }
  std::ifstream in(Data() + "/settings.db", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), garbage);
  // A game run keeps it aside and starts with defaults.
  Result play = Exec("play --headless --frames 2 --data " + Data());
  EXPECT_EQ(play.status, 0) << play.out;
  EXPECT_TRUE(play.Has("was corrupt (")) << play.out;
  int kept = 0;
  // rfind with position 0 matches only at the start of the name, so this counts files with that
  // prefix, each true adding 1. The rest of the name is left open.
  for (auto& f : fs::directory_iterator(Data())) kept += f.path().filename().string().rfind("settings.db.corrupt-", 0) == 0;
  EXPECT_GE(kept, 1);
}

TEST_F(Cli, PrefsReadsAReadOnlyDataFolder) {
  ASSERT_EQ(Exec("prefs --data " + Data() + " set coins 7").status, 0);
  // Read and execute stay on for group and others so that another user can still enter the folder
  // and open the store; only writing is taken away.
  fs::permissions(Data(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // As root every folder is writable: run as nobody.
  std::string as = ::geteuid() == 0 ? "--data " + Data() + " " : "--data " + Data() + " ";
  // The command is built here instead of through Exec because setpriv has to come directly before
  // the binary when the tests run as root. The checks that follow are EXPECT, not ASSERT, so a
  // failure still reaches the line that restores the permissions.
  auto run = [&](const std::string& verb) {
    std::string cmd = std::string("cd ") + MG_SOURCE_DIR + " && " + (::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                      MINIGAME_BIN + " prefs " + as + verb + " 2>&1";
    return RunShell(cmd);
  };
  Result list = run("list");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(list.out, "coins = 7\n");
  EXPECT_EQ(run("get coins").out, "7\n");
  Result set = run("set coins 8");
  EXPECT_EQ(set.status, 1);
  EXPECT_TRUE(set.Has("is read-only (the data folder or the file cannot be written): cannot store 'coins'")) << set.out;
  // Write permission has to come back before TearDown, which must delete the files inside this
  // folder. The final read shows that the failed set left 7 in place.
  fs::permissions(Data(), fs::perms::owner_all);
  EXPECT_EQ(Exec("prefs --data " + Data() + " get coins").out, "7\n");
}

// The two absences are checked over 40 s, longer than the 30 s within which the first-run test
// wins a level, so the run gets past the start-up messages.
TEST_F(Cli, WithoutAdsTheRegistrationFailsAndNoInterstitialShows) {
  Result r = Exec("play --headless --autoplay --trace --ads none --seconds 40 --data " + Data());
  EXPECT_TRUE(r.Has("[E] InitBanner Error 初始化横幅广告出错:")) << r.out;
  EXPECT_FALSE(r.Has("showInterPage"));
  EXPECT_FALSE(r.Has("initRewardAd"));
}

TEST_F(Cli, PackThenLaunch) {
  std::string out = (dir / "pack").string();
  ASSERT_EQ(Exec("pack games/pipsling " + out).status, 0);
  EXPECT_TRUE(fs::exists(out + "/config.txt"));
  // The trailing slash is needed because the launcher appends file names directly to this
  // argument; the expected bundle paths below show the result.
  Result r = Exec("launch " + out + "/ --headless --trace --seconds 3 --data " + Data());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[I] Velt allPath scenePath:" + out + "/pipsling_scene.bundle,sceneName:Pipsling,luaPath:" + out +
                    "/pipsling_lua.bundle,luaName:Pipsling"));
  EXPECT_TRUE(fs::exists(Data() + "/Android/Lua/Pipsling.lua"));
  EXPECT_TRUE(r.Has("lua> Pipsling.SetDartSprite 1")) << "the game scene runs";
  EXPECT_FALSE(r.Has("loadFail"));
  Result missing = Exec("launch " + (dir / "nothing").string() + "/ --headless --seconds 1 --data " + Data());
  EXPECT_TRUE(missing.Has("[E]  Velt File Not Found:" + (dir / "nothing").string() + "/config.txt"));
}

TEST_F(Cli, HeadlessScreenshot) {
  std::string shot = (dir / "shot.png").string();
  Result r = Exec("play --headless --autoplay --seconds 10 --screenshot " + shot + " --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  auto bytes = mg::ReadFile(shot);
  ASSERT_TRUE(bytes);
  auto tex = mg::DecodeImage(*bytes, shot);
  EXPECT_EQ(tex->width, 540);
  EXPECT_EQ(tex->height, 960);
}

// The frame count follows from the fixed step: 6.0 s at 60 frames a second is 360. The taps are
// counted exactly, so a change in autoplay's timing shows up here.
TEST_F(Cli, TheKnifeGamePlaysItselfHeadless) {
  std::string shot = (dir / "knife.png").string();
  Result r = Exec("play --game games/knife --headless --autoplay --seconds 6 --screenshot " + shot + " --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("transcript: 360 frames, 6.0 s, 7 taps")) << r.out;
  // A throw logs each of its steps: eleven and one more when it sticks, fewer when it bounces.
  EXPECT_GE(r.Count("[I] ??"), 3 * 12) << r.out;
  EXPECT_TRUE(mg::ReadFile(shot));
}

TEST_F(Cli, TheJvmHostMakesTheSameHostCallsAsTheDefaultOne) {
  // Collects each piece from "host> " to the end of its line, dropping all other output, so that
  // two hosts can be compared even if their own log lines differ. If the last line has no newline,
  // end is npos: the substring runs to the end of the text and the next search stops the loop.
  auto hostLines = [](const Result& r) {
    std::string lines;
    size_t p = 0;
    while ((p = r.out.find("host> ", p)) != std::string::npos) {
      size_t end = r.out.find('\n', p);
      lines += r.out.substr(p, end - p) + "\n";
      p = end;
    }
    return lines;
  };
  // The VM in the process: see tests/host/CMakeLists.txt for why these sanitizer options.
  std::string vmEnv = std::string("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1 LSAN_OPTIONS=suppressions=") + MG_SOURCE_DIR +
                      "/tests/host/jvm.lsan";
  // The seed and the test clock are the same for both runs, and the suffixes -a and -b give each
  // its own empty store. Without that, the second run would start with the first one's progress
  // and make different calls.
  std::string run = "play --headless --autoplay --trace --seconds 8 --seed 3 --data ";
  Result process = Exec(run + Data() + "-a");
  Result jvm = Exec(run + Data() + "-b --host jvm", vmEnv);
  ASSERT_EQ(process.status, 0) << process.out;
  ASSERT_EQ(jvm.status, 0) << jvm.out;
  EXPECT_TRUE(jvm.Has("1 levels won")) << jvm.out;
  // Requires at least one host call from the JVM run, so the comparison below cannot pass on two
  // empty strings.
  EXPECT_TRUE(jvm.Has("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 1"));
  EXPECT_EQ(hostLines(jvm), hostLines(process));
  Result bad = Exec("play --host dalvik");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.Has("--host takes process or jvm, not 'dalvik'")) << bad.out;
}

namespace {
// Reads the number before " levels won", or gives -1 when the text is missing, which fails a check
// for at least 1. In "x, 12 levels won" at is the space after 12, so the backward search starts
// one place earlier, finds the space before 12 and leaves "12" for stoi.
int LevelsWon(const Result& r) {
  size_t at = r.out.find(" levels won");
  if (at == std::string::npos) return -1;
  size_t start = r.out.rfind(' ', at - 1);
  return std::stoi(r.out.substr(start + 1, at - start - 1));
}
}  // namespace

TEST_F(Cli, ANewGameWinsALevelByItself) {
  std::string game = (dir / "Bubbles").string();
  Result made = Exec("new " + game);
  ASSERT_EQ(made.status, 0) << made.out;
  for (const char* f : {"game.json", "Scenes/Bubbles.json", "Scenes/Launcher.json", "Resources/Lua/Bubbles.lua", "Resources/Sprites/coin.png"})
    EXPECT_TRUE(fs::exists(dir / "Bubbles" / f)) << f;
  Result r = Exec("play --game " + game + " --headless --autoplay --seconds 20 --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_GE(LevelsWon(r), 1) << r.out;
  // The leading space matters: without it, "10 script errors" would match too.
  EXPECT_TRUE(r.Has(" 0 script errors")) << r.out;
  EXPECT_FALSE(r.Has("[W]")) << "a new game starts without warnings: " << r.out;
  EXPECT_EQ(Exec("new " + game).status, 2) << "an existing game is not overwritten";
  Result named = Exec("new " + (dir / "x").string() + " --name 'no good'");
  EXPECT_EQ(named.status, 2);
  EXPECT_TRUE(named.Has("bad game name 'no good'")) << named.out;
  // The name has to be rejected before anything is created, so a failed new leaves no half-made
  // folder behind.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(Cli, TheSameSeedGivesTheSameRun) {
  auto run = [this](int seed) {
    // Coins and skins stored by one run would change the next, so the store is removed each time.
    // All runs use the same path, so a path in the output cannot make them differ.
    fs::remove_all(Data());
    return Exec("play --headless --autoplay --trace --seconds 25 --seed " + std::to_string(seed) + " --data " + Data()).out;
  };
  std::string a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a.find("transcript:"), std::string::npos);
  EXPECT_EQ(Exec("play --headless --frames 1 --seed 1.5 --data " + Data()).status, 2);
}

// A game that fails to load: counted, shown on the screenshot's error panel, exit status 1.
TEST_F(Cli, AScriptErrorFailsAHeadlessRunAndShowsOnScreen) {
  std::string game = (dir / "Broken").string();
  ASSERT_EQ(Exec("new " + game).status, 0);
  // The second = makes the line a syntax error, so the whole script fails to compile and none of
  // it runs.
  std::ofstream(dir / "Broken/Resources/Lua/Broken.lua", std::ios::app) << "\nlocal x = = 1\n";
  std::string shot = (dir / "err.png").string();
  Result r = Exec("play --game " + game + " --headless --seconds 2 --screenshot " + shot + " --data " + Data());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.Has("[E] Broken.lua:")) << r.out;
  EXPECT_TRUE(r.Has(" 1 script errors")) << r.out;
  auto tex = mg::DecodeImage(mg::ReadFile(shot).value_or(""), shot);
  // The image has four bytes per pixel in row order. At a width of 540, the pixel at x 530, y 5
  // starts at byte (5 * 540 + 530) * 4 = 12920. Strong red with little green there tells the panel
  // from a light background.
  const uint8_t* top = &tex->rgba[(5 * size_t(tex->width) + 530) * 4];
  EXPECT_GT(top[0], 120);
  EXPECT_LT(top[1], 40) << "the red error panel is on the picture";
}

// A beat that loops for ever: the first expiry stops the game for good, a headless run ends in
// the frame it happened with exit 1, and the error names the game's own line once.
TEST_F(Cli, AGameWhoseBeatLoopsForeverIsStoppedAtOnce) {
  std::string game = (dir / "Hung").string();
  ASSERT_EQ(Exec("new " + game).status, 0);
  fs::path script = dir / "Hung/Resources/Lua/Hung.lua";
  int lines = 0;
  {
    std::ifstream in(script);
    for (std::string l; std::getline(in, l);) ++lines;
  }
  std::ofstream(script, std::ios::app) << "\nUpdateBeat:Add(function()\n  while true do end\nend)\n";
  Result r = Exec("play --game " + game + " --headless --seconds 5 --native-memory 64 --data " + Data());
  EXPECT_EQ(r.status, 1) << r.out;
  std::string where = "[E] Hung.lua:" + std::to_string(lines + 3) + ": the script ran longer than its time budget of 2 s and was stopped";
  EXPECT_TRUE(r.Has(where)) << r.out;
  EXPECT_FALSE(r.Has("[E] mglib")) << r.out;
  EXPECT_TRUE(r.Has(" 1 script errors")) << r.out;
  EXPECT_TRUE(r.Has("transcript: 1 frames")) << r.out;
  EXPECT_EQ(Exec("play --headless --frames 1 --native-memory 8 --data " + Data()).status, 2);
}

// The packed demo needs nothing of its folder: the host folder holds the launcher scene alone.
TEST_F(Cli, ThePackedDemoPlaysFromALauncherAlone) {
  std::string out = (dir / "pack").string(), host = (dir / "host").string();
  ASSERT_EQ(Exec("pack games/pipsling " + out).status, 0);
  fs::create_directories(host);
  // This source path is relative to the test process, while Exec changes to the source folder only
  // for the child. The test itself must therefore be started in the source folder.
  fs::copy_file("games/pipsling/Scenes/Launcher.json", host + "/Launcher.json");
  Result r = Exec("launch " + out + "/ --game " + host + " --headless --autoplay --seconds 30 --data " + Data());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("nothing to instantiate")) << r.out;
  EXPECT_FALSE(r.Has("loadFail"));
  EXPECT_GE(LevelsWon(r), 1) << r.out;
  // Without the slash the names run together, so a folder ending in pack is searched for as
  // packconfig.txt. The warning must point this out, but the path is still used as given.
  Result plain = Exec("launch " + out + " --game " + host + " --headless --frames 5 --data " + Data());
  EXPECT_TRUE(plain.Has("minigame launch: warning: '" + out + "' has no trailing '/'")) << plain.out;
  EXPECT_TRUE(plain.Has("Velt File Not Found:" + out + "config.txt"));
}

TEST_F(Cli, LaunchHelpListsEveryOptionOfPlay) {
  Result play = Exec("play --help"), launch = Exec("launch --help");
  int options = 0;
  // at is the newline before an option, so the name starts three characters later and ends at a
  // space, comma or newline: "\n  --seed N" gives --seed.
  for (size_t at = play.out.find("\n  --"); at != std::string::npos; at = play.out.find("\n  --", at + 1)) {
    std::string option = play.out.substr(at + 3, play.out.find_first_of(" ,\n", at + 3) - at - 3);
    // The match mode starts its own scene, and a replay starts the recorded one: these options are play's alone.
    if (option == "--match" || option == "--server" || option == "--player" || option == "--replay") {
      EXPECT_FALSE(launch.Has("  " + option)) << option;
      continue;
    }
    EXPECT_TRUE(launch.Has("  " + option)) << option;
    ++options;
  }
  // If the help layout changed and the search found nothing, the loop would check nothing; this
  // minimum makes that a failure.
  EXPECT_GE(options, 12);
}

TEST_F(Cli, AutoplayVisitsTheShopAndTheWheel) {
  Result r = Exec("play --headless --autoplay --trace --seconds 45 --data " + Data());
  ASSERT_EQ(r.status, 0) << r.out;
  // A visit follows each collected level reward: the shop first, then the wheel.
  size_t won = r.out.find("updateLevel 1\n"), shop = r.out.find("[I] Not Enough Coins:1000\n"),
         spin = r.out.find("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLuckWheel\n");
  // These must be ASSERTs: a missing text gives npos, the largest size_t, so a spin that never
  // happened would still pass the check that it comes after the shop.
  ASSERT_NE(won, std::string::npos) << r.out;
  ASSERT_NE(shop, std::string::npos) << "the shop visit tries to buy a skin with the first 100 coins";
  ASSERT_NE(spin, std::string::npos) << r.out;
  EXPECT_LT(won, shop);
  EXPECT_LT(shop, spin);
  EXPECT_GE(r.Count("lua> Pipsling.StartGame\n"), 3) << "back to the game after each visit";
}
