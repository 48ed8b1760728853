// The match mode as a user runs it: the real binary against the reference server, in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "../net/ServerTestUtil.h"
#include "CliRun.h"
#include "ReplayCompare.h"
#include "DelayProxy.h"

namespace fs = std::filesystem;

namespace {
using mg::test::Exec;
using mg::test::Result;

class MatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mg-cli-match-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Play(const std::string& data, int port, const std::string& extra = "") {
    return "play --match --server 127.0.0.1:" + std::to_string(port) + " --headless --autoplay --trace --data " +
           (dir / data).string() + " " + extra;
  }
  fs::path dir;
  mg::net::test::ServerLog log;
};
}  // namespace

TEST_F(MatchCli, BadServerArguments) {
  struct Case {
    const char* args;
    const char* reason;
  } cases[] = {
      {"play --server 127.0.0.1", "minigame play: --server needs --match"},
      {"play --match --server localhost", "minigame play: --server takes ADDR[:PORT] with a numeric IPv4 address, not 'localhost'"},
      {"play --match --server 127.0.0.1:0", "minigame play: --server: '0' is not a port (1 to 65535)"},
      {"play --match --server 127.0.0.1:x", "minigame play: --server: 'x' is not a port (1 to 65535)"},
      {"play --player 1", "minigame play: --player needs --match"},
      {"play --match --player 7", "minigame play: --player: '7' is not a player (1 to 6)"},
  };
  for (auto& c : cases) {
    Result r = Exec(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, std::string(c.reason) + "\n") << c.args;
  }
}

TEST_F(MatchCli, APlayerAloneMeetsTheBotAndTheServerHearsTheGameOver) {
  mg::matchserver::ServerOptions o;
  o.botAfter = 0.3;
  o.botScoreEvery = 0.3;
  auto server = mg::net::test::StartServer(o, log);
  Result r = Exec(Play("a", server->Port(), "--seconds 6"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("Log:")) << r.out;
  EXPECT_TRUE(r.Has("服务器回复消息 内容:{\"code\":10020,\"msg\":\"login ok\",\"data\":null}")) << r.out;
  EXPECT_TRUE(r.Has("收到的URL:" + server->AvatarUrl("bot") + ";NAME:Bot;roomID:1")) << r.out;
  EXPECT_TRUE(r.Has("lua> Pipsling.UpdateScore GameRoot ")) << r.out;
  EXPECT_TRUE(r.Has("[I] quit")) << r.out;
  // Quit in the middle of the round: the game over carries its scores so far, not fixed ones.
  EXPECT_TRUE(log.WaitForPrefix("room 1 over: winner "));
  EXPECT_FALSE(log.Has("room 1 over: winner 1065, loser 996"));
}

TEST_F(MatchCli, TwoPlayersSeeEachOthersScores) {
  auto server = mg::net::test::StartServer({}, log);
  Result a, b;
  std::thread ta([&] { a = Exec(Play("a", server->Port(), "--seconds 9 --player 1")); });
  std::thread tb([&] { b = Exec(Play("b", server->Port(), "--seconds 9 --player 2")); });
  ta.join();
  tb.join();
  for (Result* r : {&a, &b}) {
    EXPECT_EQ(r->status, 0) << r->out;
    EXPECT_TRUE(r->Has(";roomID:1")) << r->out;
    EXPECT_TRUE(r->Has("lua> Pipsling.UpdateScore GameRoot ")) << r->out;
  }
  // Either player may have queued first: the room names the one that waited first.
  EXPECT_TRUE(log.HasPrefix("room 1: client #1 (") || log.HasPrefix("room 1: client #2 ("));
}

// A match against the server's bot replays with no server running: the same frames arrive
// at the same frames, the avatar download included.
TEST_F(MatchCli, AMatchAgainstTheBotReplaysWithoutTheServer) {
  mg::matchserver::ServerOptions o;
  o.botAfter = 0.3;
  o.botScoreEvery = 0.3;
  auto server = mg::net::test::StartServer(o, log);
  fs::create_directories(dir);
  std::string rec = (dir / "match.rec").string();
  Result played = Exec(Play("a", server->Port(), "--seconds 6 --record " + rec + " --screenshot-every 0.5 " + (dir / "rec-shots").string()));
  ASSERT_EQ(played.status, 0) << played.out;
  ASSERT_TRUE(played.Has("lua> Pipsling.UpdateScore GameRoot ")) << played.out;
  server.reset();
  Result replayed = Exec("play --headless --trace --replay " + rec + " --data " + (dir / "rep").string() + " --screenshot-every 0.5 " +
                         (dir / "rep-shots").string());
  ASSERT_EQ(replayed.status, 0) << replayed.out;
  EXPECT_FALSE(replayed.Has("Connecting To Server")) << replayed.out;
  EXPECT_TRUE(replayed.Has("收到的URL:")) << replayed.out;
  EXPECT_EQ(mg::test::RunLines(replayed), mg::test::RunLines(played));
  auto shots = mg::test::Screenshots((dir / "rec-shots").string());
  EXPECT_EQ(shots.size(), 11u);
  EXPECT_EQ(mg::test::Differing(mg::test::Screenshots((dir / "rep-shots").string()), shots), "") << "byte for byte";
}

namespace {
// "result> win 12:7" -> {"win", 12, 7}; empty outcome when the run printed none.
struct Shown {
  std::string outcome;
  int own = -1, opp = -1;
};
Shown ResultOf(const Result& r) {
  Shown s;
  auto at = r.out.rfind("result> ");
  if (at == std::string::npos) return s;
  char outcome[8] = {};
  if (std::sscanf(r.out.c_str() + at, "result> %7s %d:%d", outcome, &s.own, &s.opp) == 3) s.outcome = outcome;
  return s;
}
}  // namespace

// Two players over a slow link (200 ms each way, every byte written alone) see one result: the
// same two scores, one's win the other's loss. A full round each; three matches side by side
// (by hand, ten in a row agreed as well).
TEST_F(MatchCli, OverASlowLinkBothPlayersSeeTheSameResult) {
  auto server = mg::net::test::StartServer({}, log);
  mg::test::DelayProxy proxy(server->Port(), std::chrono::milliseconds(200));
  constexpr int kMatches = 3;
  std::vector<Result> runs(2 * kMatches);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kMatches; ++i) {
    threads.emplace_back([&, i] {
      runs[i] = Exec(Play("p" + std::to_string(i), proxy.port(), "--seconds 30 --player " + std::to_string(i + 1)));
    });
  }
  for (auto& t : threads) t.join();
  std::map<int, std::vector<Shown>> byRoom;
  for (auto& r : runs) {
    EXPECT_EQ(r.status, 0) << r.out;
    auto at = r.out.find(";roomID:");
    ASSERT_NE(at, std::string::npos) << r.out;
    byRoom[std::atoi(r.out.c_str() + at + 8)].push_back(ResultOf(r));
  }
  ASSERT_EQ(byRoom.size(), std::size_t(kMatches));
  for (auto& [room, shown] : byRoom) {
    SCOPED_TRACE("room " + std::to_string(room));
    ASSERT_EQ(shown.size(), 2u);
    const Shown &a = shown[0], &b = shown[1];
    ASSERT_FALSE(a.outcome.empty());
    ASSERT_FALSE(b.outcome.empty());
    EXPECT_EQ(a.own, b.opp);
    EXPECT_EQ(a.opp, b.own);
    const std::map<std::string, std::string> mirror{{"win", "loss"}, {"loss", "win"}, {"tie", "tie"}};
    EXPECT_EQ(mirror.at(a.outcome), b.outcome);
  }
}

// One player is killed in the middle of the round: the other is told and wins.
TEST_F(MatchCli, WhenTheOpponentIsKilledTheSurvivorIsToldAndWins) {
  auto server = mg::net::test::StartServer({}, log);
  Result survivor, victim;
  std::thread ts([&] { survivor = Exec(Play("s", server->Port(), "--seconds 25 --player 1")); });
  std::thread tv([&] { victim = mg::test::RunShell(std::string("cd ") + MG_SOURCE_DIR + " && env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 12 " +
                                        MINIGAME_BIN + " " + Play("v", server->Port(), "--seconds 25 --player 2") + " 2>&1"); });
  ts.join();
  tv.join();
  EXPECT_EQ(survivor.status, 0) << survivor.out;
  EXPECT_FALSE(victim.Has("result> ")) << victim.out;  // killed before its round ended
  EXPECT_TRUE(survivor.Has("hint> the opponent left")) << survivor.out;
  EXPECT_EQ(ResultOf(survivor).outcome, "win") << survivor.out;
  EXPECT_TRUE(log.WaitForPrefix("room 1 over: client #"));
}

// Nothing listens on the port: the player is told within the five seconds the run lasts, and the
// window keeps trying.
TEST_F(MatchCli, AClosedPortIsShownAsAHint) {
  int port = 0;
  {
    mg::net::test::Peer probe;
    port = probe.port();
  }
  Result r = Exec(Play("c", port, "--seconds 5"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("hint> 网络连接失败")) << r.out;
  EXPECT_GE(r.Count("Client Start Success!"), 2) << r.out;  // tried again after 1 s
}

// The failures the player was told of, and the chosen player, come back in a replay with no
// server and no network at all.
TEST_F(MatchCli, ALostConnectionAndTheChosenPlayerReplay) {
  int port = 0;
  {
    mg::net::test::Peer probe;
    port = probe.port();
  }
  fs::create_directories(dir);
  std::string rec = (dir / "lost.rec").string();
  Result played = Exec(Play("a", port, "--seconds 4 --player 2 --record " + rec));
  ASSERT_EQ(played.status, 0) << played.out;
  ASSERT_TRUE(played.Has("hint> 网络连接失败")) << played.out;
  Result replayed = Exec("play --headless --trace --replay " + rec + " --data " + (dir / "rep").string());
  ASSERT_EQ(replayed.status, 0) << replayed.out;
  EXPECT_EQ(mg::test::RunLines(replayed), mg::test::RunLines(played));
}
