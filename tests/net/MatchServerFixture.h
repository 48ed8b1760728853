// The match server tests' fixture: one server on loopback with a users file of known players,
// and the requests and reads the tests repeat.
#pragma once
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ServerTestUtil.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::net::server_test {

using namespace test;
using matchserver::ServerOptions;

// Passing std::nullopt leaves the token unset, for tests of requests that carry none.
inline ReqLogin Login(std::optional<std::string> token) {
  ReqLogin r;
  r.token = std::move(token);
  return r;
}
inline ReqMatch Match(std::optional<std::string> token) {
  ReqMatch r;
  r.token = std::move(token);
  return r;
}
inline ReqUpdateScore Score(int room, std::optional<std::string> token, int msg) {
  ReqUpdateScore r;
  r.roomId = room;
  r.token = std::move(token);
  r.msg = msg;
  return r;
}

// Takes the very next frame, so a relayed score still unread on this connection fails the check.
// EXPECT is used because ASSERT cannot return from a function with a result.
inline RspOnlyCode ReadCode(BlockingClient& c) {
  Frame f = c.Read();
  EXPECT_EQ(f.cmd, CMD::RspOnlyCode);
  return RspOnlyCode::Parse(f.body);
}

class MatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    o.usersFile = dir.Write("users.json", R"({
      "tok-alice": {"userName": "Alice", "gender": 2, "avatar": "http://127.0.0.1:1/alice.png"},
      "tok-bob": {"userName": "鲍勃"},
      "tok-anon": {},
      "tok-x": {},
      "tok-pip": {"userName": "Pipper", "avatar": "pip"},
      "tok-c": {}, "tok-d": {}
    })");
    // Runs after the default users file is set and before the server starts, so an override can
    // change options or replace the file.
    Configure(o);
    server = StartServer(o, log);
  }
  virtual void Configure(ServerOptions&) {}
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : log.lines()) std::cerr << "server: " << l << "\n";
  }

  // Logs in and matches two clients; returns the room id.
  int MatchPair(BlockingClient& a, const std::string& ta, BlockingClient& b, const std::string& tb) {
    a.SendMsg(Login(ta));
    b.SendMsg(Login(tb));
    EXPECT_EQ(ReadCode(a).code, 10020);
    EXPECT_EQ(ReadCode(b).code, 10020);
    // Both logins are confirmed before either client queues. The two get each other only if nobody
    // else is waiting at that moment.
    a.SendMsg(Match(ta));
    b.SendMsg(Match(tb));
    auto ra = ReadCode(a);
    auto rb = ReadCode(b);
    EXPECT_EQ(ra.code, 10021);
    EXPECT_EQ(rb.code, 10021);
    return RspMatch::Parse(ra.data.value()).roomId;
  }

  // Members are destroyed in reverse order: the server goes first, while the log it was given and
  // the directory of its users file still exist.
  TempDir dir;
  ServerLog log;
  std::unique_ptr<matchserver::MatchServer> server;
};

}  // namespace mg::net::server_test
