// The cluster tests' fixture: a real redis-server and nodes of the match server sharing it, with
// the requests and reads the tests repeat.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RedisTestUtil.h"
#include "ServerOptions.h"
#include "ServerTestUtil.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::net::cluster_test {

using namespace test;
using matchserver::MatchServer;
using matchserver::ServerOptions;

// Sets up a small cluster for each test: one redis-server, a users file and as many in-process
// nodes as the test asks for through Node(). Clients then log in, queue and meet through the
// helpers, which check every reply on the way. Log(i) is the i-th log added, which matches the
// i-th node as long as a test adds no log of its own.
inline ReqLogin Login(const std::string& token) {
  ReqLogin r;
  r.token = token;
  return r;
}
inline ReqMatch Match(const std::string& token) {
  ReqMatch r;
  r.token = token;
  return r;
}
inline ReqUpdateScore Score(int room, const std::string& token, int msg) {
  ReqUpdateScore r;
  r.roomId = room;
  r.token = token;
  r.msg = msg;
  return r;
}

// EXPECT is used because ASSERT cannot return from a function with a result. A wrong frame is
// reported with its body and then parsed all the same.
inline RspOnlyCode ReadCode(BlockingClient& c) {
  Frame f = c.Read();
  EXPECT_EQ(f.cmd, CMD::RspOnlyCode) << f.body;
  return RspOnlyCode::Parse(f.body);
}

inline int ReadScore(BlockingClient& c, int room) {
  Frame f = c.Read();
  EXPECT_EQ(f.cmd, CMD::ReqSyncGameScore) << f.body;
  auto s = ReqUpdateScore::Parse(f.body);
  EXPECT_EQ(s.roomId, room);
  // A relayed score must not carry its sender's token, or the opponent could log in with it.
  EXPECT_FALSE(s.token);
  return s.msg;
}

inline std::string MatchBin() { return MATCHSERVER_BIN; }

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object is left open here and closed when the file is written. Bob and those after him
    // have no gender or avatar, so they get the server's defaults.
    std::string users = R"({"tok-alice": {"userName": "Alice", "gender": 2, "avatar": "http://127.0.0.1:1/alice.png"},
      "tok-bob": {"userName": "鲍勃"}, "tok-c": {"userName": "Cy"}, "tok-d": {"userName": "Di"},
      "tok-e": {"userName": "Ed"}, "tok-x": {"userName": "Xu"})";
    usersFile = dir.Write("users.json", users + "}");
  }
  void TearDown() override {
    if (!HasFailure()) return;
    for (std::size_t i = 0; i < logs.size(); ++i)
      for (const auto& l : logs[i]->lines()) std::cerr << "node " << i << ": " << l << "\n";
  }

  // A node in this process, once it has joined.
  MatchServer& Node(const std::string& id, int ioThreads = 2, bool waitJoined = true,
                    const std::function<void(ServerOptions&)>& more = {}) {
    ServerOptions o;
    o.redis = redis.address();
    o.nodeId = id;
    o.usersFile = usersFile;
    o.ioThreads = ioThreads;
    o.maxPerAddress = 100000;
    o.maxConnections = 100000;
    // Runs after the defaults are set, so a test can override any of them.
    if (more) more(o);
    // The log must exist before the server that writes to it. Holding it by pointer keeps its
    // address fixed when the vector grows.
    logs.push_back(std::make_unique<ServerLog>());
    nodes.push_back(StartServer(o, *logs.back()));
    if (waitJoined) {
      EXPECT_TRUE(logs.back()->WaitFor(Joined(id)));
    }
    return *nodes.back();
  }
  ServerLog& Log(std::size_t i) { return *logs[i]; }
  std::string Joined(const std::string& id) const {
    return "joined the cluster store at " + redis.address() + " as node " + id;
  }

  void LogIn(BlockingClient& c, const std::string& token) {
    c.SendMsg(Login(token));
    EXPECT_EQ(ReadCode(c).code, 10020);
  }

  // Both get 10021 describing the other; the room id.
  int Matched(BlockingClient& a, BlockingClient& b) {
    auto ra = ReadCode(a);
    auto rb = ReadCode(b);
    EXPECT_EQ(ra.code, 10021);
    EXPECT_EQ(rb.code, 10021);
    int room = RspMatch::Parse(ra.data.value()).roomId;
    EXPECT_EQ(RspMatch::Parse(rb.data.value()).roomId, room);
    return room;
  }

  // Alice (first node) queues, then Bob: the room they meet in.
  void MeetAcross(BlockingClient& a, BlockingClient& b, int& room) {
    LogIn(a, "tok-alice");
    LogIn(b, "tok-bob");
    a.SendMsg(Match("tok-alice"));
    // Puts Alice in the queue before Bob asks. The line names client #1 of the first log, so a
    // must be the first connection to the first node, while b may be on any node. A failed ASSERT
    // only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Log(0).WaitFor("client #1 (Alice) waits for an opponent"));
    b.SendMsg(Match("tok-bob"));
    room = Matched(a, b);
  }

  // Members are destroyed in reverse order: the nodes go first, while their logs, the users file
  // and the store still exist.
  RedisServer redis;
  TempDir dir;
  std::string usersFile;
  std::vector<std::unique_ptr<ServerLog>> logs;
  std::vector<std::unique_ptr<MatchServer>> nodes;
};

}  // namespace mg::net::cluster_test
