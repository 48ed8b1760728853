// The match mode as a user runs it: the real binary against the reference server, in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "../net/ServerTestUtil.h"
#include "CliRun.h"
#include "ReplayCompare.h"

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
  EXPECT_TRUE(log.WaitFor("room 1 over: winner 1065, loser 996"));
}

TEST_F(MatchCli, TwoPlayersSeeEachOthersScores) {
  auto server = mg::net::test::StartServer({}, log);
  Result a, b;
  std::thread ta([&] { a = Exec(Play("a", server->Port(), "--seconds 9")); });
  std::thread tb([&] { b = Exec(Play("b", server->Port(), "--seconds 9")); });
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
