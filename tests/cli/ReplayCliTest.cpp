// Record and replay as a user runs them: the real binary, the real demo, fresh data folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "CliRun.h"
#include "ReplayCompare.h"
#include "platform/assets/Resources.h"

namespace fs = std::filesystem;

namespace {
using mg::test::Exec;
using mg::test::Result;
using mg::test::RunLines;
using mg::test::Screenshots;

class Replay : public mg::test::CliFixture {
 protected:
  // The fixture's folder is the only place these tests write, so a path built here cannot meet one
  // of another name. The result goes into command lines and file calls alike.
  std::string P(const std::string& name) const { return (dir / name).string(); }
};

// The VM in the process: see tests/host/CMakeLists.txt for why these sanitizer options.
std::string VmEnv() {
  // A JVM raises and handles SIGSEGV itself in normal work, so AddressSanitizer must leave that
  // signal alone or it would report a crash. The leak suppressions come from the source tree,
  // hence the absolute path through MG_SOURCE_DIR.
  return std::string("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1 LSAN_OPTIONS=suppressions=") + MG_SOURCE_DIR + "/tests/host/jvm.lsan";
}
}  // namespace

// A minute of the demo playing itself, with shop and wheel visits and rewarded videos, replays
// to the same transcript, trace, screenshots and settings, without the host that served it.
TEST_F(Replay, AMinuteOfTheDemoReplaysExactly) {
  // Only the recording run gets the host option and the environment. The replay gets neither,
  // which is how the test shows that the recorded host is not needed.
  struct Case {
    const char* name;
    const char* host;
    std::string env;
  } cases[] = {{"default host", "", ""}, {"jvm host", "--host jvm", VmEnv()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case reuses the first one's names. Left in place, the old files would carry
    // settings into the new recording and make the replay refuse its data folder, which has to be
    // new or empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Result rec = Exec("play --headless --autoplay --trace --seconds 60 --seed 4 --now \"2026-06-01 12:00:00\" " + std::string(c.host) + " --data " + P("rec-data") +
                          " --record " + P("run.rec") + " --screenshot-every 5 " + P("rec-shots"),
                      c.env);
    ASSERT_EQ(rec.status, 0) << rec.out;
    // These two checks are preconditions: without a wheel spin and a rewarded video in the
    // recording, an equal replay would say nothing about host calls.
    ASSERT_TRUE(rec.Has("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLuckWheel\n")) << "the run spins the wheel: " << rec.out;
    ASSERT_TRUE(rec.Has("startRewardAd")) << rec.out;
    // Seed, date-time, autoplay and length are left out on purpose: the replay takes them from the
    // recording, and giving the seed again is refused, as BadRecordingsAndOptionsAreRefused
    // checks.
    Result rep = Exec("play --headless --trace --replay " + P("run.rec") + " --data " + P("rep-data") + " --screenshot-every 5 " + P("rep-shots"));
    ASSERT_EQ(rep.status, 0) << rep.out;
    // 60 seconds at 60 frames a second are 3600 frames, so the replay ran the full length without
    // being told it.
    EXPECT_TRUE(rep.Has("transcript: 3600 frames, 60.0 s, ")) << rep.out;
    EXPECT_EQ(RunLines(rep), RunLines(rec));
    auto shots = Screenshots(P("rec-shots"));
    // One picture fewer than 60 / 5 = 12. The count matters because Screenshots gives an empty map
    // for a folder it cannot open, and two empty maps would compare as equal.
    EXPECT_EQ(shots.size(), 11u);
    EXPECT_EQ(mg::test::Differing(Screenshots(P("rep-shots")), shots), "") << "byte for byte";
    // The settings are read back through the binary itself, so the two data folders are compared
    // by what they hold and not by how the files are laid out.
    EXPECT_EQ(Exec("prefs --data " + P("rep-data") + " list").out, Exec("prefs --data " + P("rec-data") + " list").out);
  }
}

// Both hosts answer every rewarded video at a defined frame, the last ones included.
TEST_F(Replay, TheJvmAndTheDefaultHostPlayTheSameRun) {
  std::map<std::pair<int, bool>, Result> runs;
  std::vector<std::thread> threads;
  // The ten entries are made before any thread starts. Inserting from the threads would be a data
  // race, while a std::map keeps the address of an existing entry fixed.
  for (int seed = 1; seed <= 5; ++seed)
    for (bool jvm : {false, true}) runs[{seed, jvm}];
  for (auto& [key, result] : runs) {
    auto [seed, jvm] = key;
    // Each thread writes through its own pointer to its own entry, so no lock is needed. The
    // results are read only after the joins.
    Result* out = &result;
    // Runs of one seed differ only in host and data folder: seed 3 uses d3p for the default host
    // and d3j for the JVM, so parallel runs do not share settings.
    std::string args = "play --headless --autoplay --trace --seconds 45 --now \"2026-06-01 12:00:00\" --seed " + std::to_string(seed) + " --data " +
                       P("d" + std::to_string(seed) + (jvm ? "j" : "p")) + (jvm ? " --host jvm" : "");
    threads.emplace_back([out, args, jvm] { *out = Exec(args, jvm ? VmEnv() : ""); });
  }
  for (auto& t : threads) t.join();
  for (int seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Result& p = runs[{seed, false}];
    const Result& j = runs[{seed, true}];
    ASSERT_EQ(p.status, 0) << p.out;
    ASSERT_EQ(j.status, 0) << j.out;
    EXPECT_TRUE(p.Has("updateLuckWheel\n")) << p.out;
    EXPECT_TRUE(p.Has("[I] Not Enough Coins:1000\n")) << "the shop visit: " << p.out;
    // RunLines drops the plain log lines, so the hosts may log differently. What has to agree is
    // the calls, sounds, hints, results and transcript.
    EXPECT_EQ(RunLines(j), RunLines(p));
  }
}

// A launched game: its bundle loads complete at the recorded frames, and the replay sends the
// launch message again at its frame.
TEST_F(Replay, ALaunchedGameReplaysWithItsBundleLoads) {
  std::string packed = P("pack"), host = P("host");
  ASSERT_EQ(Exec("pack games/pipsling " + packed).status, 0);
  fs::create_directories(host);
  // This relative path is resolved against the test process's own working directory, so the test
  // has to be started where the games folder lies.
  fs::copy_file("games/pipsling/Scenes/Launcher.json", host + "/Launcher.json");
  Result rec = Exec("launch " + packed + "/ --game " + host + " --headless --autoplay --trace --seconds 20 --data " + P("rec-data") +
                    " --record " + P("launch.rec") + " --screenshot-every 2 " + P("rec-shots"));
  ASSERT_EQ(rec.status, 0) << rec.out;
  ASSERT_TRUE(rec.Has("1 levels won")) << rec.out;
  // The replay goes through play, not launch, and names neither the packed bundle nor the host
  // folder.
  Result rep = Exec("play --headless --trace --replay " + P("launch.rec") + " --data " + P("rep-data") + " --screenshot-every 2 " + P("rep-shots"));
  ASSERT_EQ(rep.status, 0) << rep.out;
  EXPECT_EQ(RunLines(rep), RunLines(rec));
  auto shots = Screenshots(P("rec-shots"));
  // A lower bound is enough here: it keeps two empty or nearly empty folders from passing the
  // comparison below.
  EXPECT_GE(shots.size(), 9u);
  EXPECT_EQ(mg::test::Differing(Screenshots(P("rep-shots")), shots), "") << "byte for byte";
}

// A game that fails after a few taps: its recording fails again, at the same frame, with the
// same random draw; a changed file of the game is refused by name.
TEST_F(Replay, AScriptErrorReplaysToTheSameFrameAndAChangedGameIsRefused) {
  std::string game = P("Bub");
  ASSERT_EQ(Exec("new " + game).status, 0);
  std::string lua = (dir / "Bub/Resources/Lua/Bub.lua").string();
  // The appended code keeps the original DartShoot and wraps it: shots 1 to 3 pass through, the
  // fourth raises an error. Its text carries the frame number and a random draw, so finding the
  // same text in the replay proves both equal. The temporary stream closes at the end of the
  // statement, before the game reads the file.
  std::ofstream(lua, std::ios::app) << "\nlocal shots, shoot = 0, Pipsling.DartShoot\n"
                                       "function Pipsling.DartShoot()\n"
                                       "  shots = shots + 1\n"
                                       "  if shots == 4 then error('boom in frame ' .. engine.Time.frameCount .. ', draw ' .. engine.Random.Range(0, 1000000)) end\n"
                                       "  shoot()\n"
                                       "end\n";
  Result rec = Exec("play --game " + game + " --headless --autoplay --trace --seconds 8 --data " + P("rec-data") + " --record " + P("err.rec"));
  EXPECT_EQ(rec.status, 1) << rec.out;
  size_t at = rec.out.find("boom in frame ");
  ASSERT_NE(at, std::string::npos) << rec.out;
  // Cut from the marker to the end of its line, which leaves out whatever the binary prints around
  // the message.
  std::string error = rec.out.substr(at, rec.out.find('\n', at) - at);
  Result rep = Exec("play --headless --trace --replay " + P("err.rec") + " --data " + P("rep-data"));
  EXPECT_EQ(rep.status, 1) << rep.out;
  EXPECT_TRUE(rep.Has(error)) << error << "\n" << rep.out;
  EXPECT_EQ(RunLines(rep), RunLines(rec));

  // A Lua comment changes nothing in how the game behaves, yet the replay must refuse it: the
  // file's content counts. Status 2 means refused before running, where the script error above
  // gave 1.
  std::ofstream(lua, std::ios::app) << "\n-- changed\n";
  Result changed = Exec("play --headless --replay " + P("err.rec") + " --data " + P("changed-data"));
  EXPECT_EQ(changed.status, 2);
  EXPECT_EQ(changed.out, "minigame play: cannot replay: the game's file 'Resources/Lua/Bub.lua' differs from the recording\n");
  fs::remove(lua);
  Result missing = Exec("play --headless --replay " + P("err.rec") + " --data " + P("missing-data"));
  EXPECT_EQ(missing.out, "minigame play: cannot replay: the game's file 'Resources/Lua/Bub.lua' is missing\n");
}

// A recording is outside input: bad ones are refused with the reason, and nothing is run.
TEST_F(Replay, BadRecordingsAndOptionsAreRefused) {
  // After the header line, an entry is a line with kind, frame and byte count, then the data and a
  // line end: "input 5 3", then "abc". Entries count from 1, and frames may not go backwards, so
  // frame 4 after frame 5 is blamed on entry 2. The last case is well formed but lacks what a play
  // recording holds.
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"", "not a minigame recording"},
      {"PK\x03\x04 zip file", "not a minigame recording"},
      {"minigame-recording 2\n", "recording format version 2, this build reads version 1"},
      {"minigame-recording 1\nstart-scene -1 999999999999\n", "entry 1: bad length"},
      {"minigame-recording 1\ninput 5 3\nabc\ninput 4 3\nabc\n", "entry 2: frame 4 comes after frame 5"},
      {"minigame-recording 1\nIN/PUT 5 3\nabc\n", "entry 1: bad kind"},
      {"minigame-recording 1\ninput -7 3\nabc\n", "entry 1: bad frame number"},
      {"minigame-recording 1\ninput 5 3\nabcd\n", "entry 1: no line end after the data"},
      {"minigame-recording 1\n" + std::string(200, 'x') + "\n", "entry 1: bad entry line"},
      {"minigame-recording 1\ninput 1 3\nabc\n", "not a recording of minigame play"},
  };
  for (const Case& c : cases) {
    // Binary mode keeps the line ends as written, and truncation removes the previous case's
    // bytes, which could otherwise trail a shorter one.
    std::ofstream(P("bad.rec"), std::ios::binary | std::ios::trunc) << c.bytes;
    Result r = Exec("play --headless --replay " + P("bad.rec"));
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_EQ(r.out, "minigame play: " + P("bad.rec") + ": " + c.reason + "\n");
  }
  // A good recording is needed so that the options are what gets refused. Its run also fills
  // folder d, which the case about a used data folder relies on.
  ASSERT_EQ(Exec("play --headless --seconds 1 --data " + P("d") + " --record " + P("ok.rec")).status, 0);
  struct Usage {
    std::string args, reason;
  } usage[] = {
      {"--record a --replay b", "--record and --replay exclude each other"},
      {"--replay " + P("ok.rec") + " --seed 3", "--replay takes its seed, date-time, input and length from the recording"},
      {"--replay " + P("ok.rec") + " --data " + P("d"), "--replay needs a new or empty --data folder, and '" + P("d") + "' holds files"},
      {"--record x --watch", "--watch cannot be recorded or replayed"},
  };
  for (const Usage& u : usage) {
    Result r = Exec("play --headless " + u.args);
    EXPECT_EQ(r.status, 2) << u.args;
    EXPECT_EQ(r.out, "minigame play: " + u.reason + "\n") << u.args;
  }
  EXPECT_TRUE(Exec("launch " + P("x") + "/ --replay " + P("ok.rec")).Has("minigame launch: --replay is for play: minigame play --replay FILE\n"));
}
