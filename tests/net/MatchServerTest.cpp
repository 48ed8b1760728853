#include <gtest/gtest.h>

#include <httplib.h>

#include <iostream>

#include "ServerTestUtil.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "sdk/QVDebugTokens.h"

namespace mg::net {
namespace {

using namespace test;
using matchserver::ServerOptions;

ReqLogin Login(std::optional<std::string> token) {
  ReqLogin r;
  r.token = std::move(token);
  return r;
}
ReqMatch Match(std::optional<std::string> token) {
  ReqMatch r;
  r.token = std::move(token);
  return r;
}
ReqUpdateScore Score(int room, std::optional<std::string> token, int msg) {
  ReqUpdateScore r;
  r.roomId = room;
  r.token = std::move(token);
  r.msg = msg;
  return r;
}

RspOnlyCode ReadCode(BlockingClient& c) {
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
    a.SendMsg(Match(ta));
    b.SendMsg(Match(tb));
    auto ra = ReadCode(a);
    auto rb = ReadCode(b);
    EXPECT_EQ(ra.code, 10021);
    EXPECT_EQ(rb.code, 10021);
    return RspMatch::Parse(ra.data.value()).roomId;
  }

  TempDir dir;
  ServerLog log;
  std::unique_ptr<matchserver::MatchServer> server;
};

TEST_F(MatchServerTest, LoginIsAnsweredWith10020) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  auto rsp = ReadCode(c);
  EXPECT_EQ(rsp.code, 10020);
  const Bytes& h = c.lastHead();
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 7), (Bytes{1, 2, 3, 4, 1, 1, 100}));
  EXPECT_EQ(h[11], 0xFF);
  EXPECT_TRUE(log.Has("client #1 (Alice) logged in"));
}

TEST_F(MatchServerTest, PairedClientsLearnEachOther) {
  BlockingClient a(server->Port()), b(server->Port());
  a.SendMsg(Login("tok-alice"));
  b.SendMsg(Login("tok-anon"));
  ASSERT_EQ(ReadCode(a).code, 10020);
  ASSERT_EQ(ReadCode(b).code, 10020);
  a.SendMsg(Match("tok-alice"));
  b.SendMsg(Match("tok-anon"));
  auto ra = ReadCode(a);
  auto rb = ReadCode(b);
  ASSERT_EQ(ra.code, 10021);
  ASSERT_EQ(rb.code, 10021);
  auto ofB = RspMatch::Parse(ra.data.value());  // what a learns about b
  auto ofA = RspMatch::Parse(rb.data.value());
  EXPECT_EQ(ofB.roomId, ofA.roomId);
  EXPECT_GT(ofB.roomId, 0);
  EXPECT_EQ(ofA.userName, "Alice");
  EXPECT_EQ(ofA.gender, 2);
  EXPECT_EQ(ofA.avatar, "http://127.0.0.1:1/alice.png");
  EXPECT_EQ(ofB.userName, "Player 2");  // a user without a name: defaults
  EXPECT_EQ(ofB.gender, 1);
  EXPECT_EQ(ofB.avatar, server->AvatarUrl("male"));
}

TEST_F(MatchServerTest, ScoresAreRelayedToTheOtherPlayer) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 120));
  b.SendMsg(Score(room, "tok-bob", 5));
  a.SendMsg(Score(room, "tok-alice", 130));
  for (auto [client, want] : {std::pair{&b, 120}, std::pair{&a, 5}, std::pair{&b, 130}}) {
    Frame f = client->Read();
    ASSERT_EQ(f.cmd, CMD::ReqSyncGameScore);
    auto s = ReqUpdateScore::Parse(f.body);
    EXPECT_EQ(s.msg, want);
    EXPECT_EQ(s.roomId, room);
    EXPECT_FALSE(s.token);  // the sender's token is not passed on
  }
}

TEST_F(MatchServerTest, ScoresFromOutsidersAreDropped) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  BlockingClient loner(server->Port()), stranger(server->Port());
  loner.SendMsg(Login("tok-x"));
  ASSERT_EQ(ReadCode(loner).code, 10020);
  loner.SendMsg(Score(room, "tok-x", 999));
  stranger.SendMsg(Score(room, "tok-y", 998));
  a.SendMsg(Score(room, "tok-bob", 997));  // a member, but another player's token
  ASSERT_TRUE(log.WaitFor("client #3 (Player 3): dropped a score for room 1, which it is not in"));
  ASSERT_TRUE(log.WaitFor("client #4: dropped a score from a connection that never logged in"));
  ASSERT_TRUE(log.WaitFor("client #1 (Alice): dropped a score carrying another player's token"));
  a.SendMsg(Score(room, "tok-alice", 7));
  EXPECT_EQ(ReqUpdateScore::Parse(b.Read().body).msg, 7);  // the first thing b hears
}

TEST_F(MatchServerTest, GameOverAndDisconnectCloseTheRoom) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  ReqGameOver over;
  over.roomId = room;
  over.token = "tok-alice";
  over.winnerScore = 30;
  over.loserScore = 20;
  a.SendMsg(over);
  ASSERT_TRUE(log.WaitFor("room 1 closed: game over"));
  // The survivor is told, and its scores for the closed room are counted, not logged one by one.
  EXPECT_EQ(ReadCode(b).code, ReplyCode::kOpponentLeft);
  b.SendMsg(Score(room, "tok-bob", 1));
  b.SendMsg(Score(room, "tok-bob", 2));

  // A new match, then one player leaves.
  a.SendMsg(Match("tok-alice"));
  b.SendMsg(Match("tok-bob"));
  room = RspMatch::Parse(ReadCode(a).data.value()).roomId;
  ReadCode(b);
  EXPECT_EQ(room, 2);
  a.Close();
  EXPECT_TRUE(log.WaitFor("room 2 closed: its player left"));
  EXPECT_EQ(ReadCode(b).code, ReplyCode::kOpponentLeft);
  b.Close();
  EXPECT_TRUE(log.WaitFor("client #2 (鲍勃): dropped 2 scores for a room it was not in"));
  EXPECT_EQ(log.Count("dropped a score"), 0);
}

TEST_F(MatchServerTest, BadFramesCloseOnlyThatClient) {
  auto header = [](std::uint8_t cmd, std::int32_t len) {
    HeadMsg h;
    h.msgType = {cmd};
    h.msgLength = len;
    return MyTools::GetHeadBytes(h);
  };
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"oversized", header(0, PEPkg::kMaxBodyLen + 1),
       "bad frame: declared body length 1048577 exceeds the limit of 1048576 bytes"},
      {"negative", header(0, -1), "bad frame: declared body length -1 is negative"},
      {"empty", header(0, 0), "empty frame"},
      {"not json", MyTools::Frame(0, "hello"), "bad body: body is not JSON"},
      {"not an object", MyTools::Frame(2, "[1]"), "bad body: body is not a JSON object"},
      {"wrong type", MyTools::Frame(0, R"({"token":5})"), "bad body: member 'token' is not text"},
      {"long token", MyTools::MsgToBytes(Login(std::string(257, 't'))), "bad body: token longer than 256 bytes"},
  };
  BlockingClient bystander(server->Port());
  int id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockingClient bad(server->Port());
    bad.Send(c.bytes);
    EXPECT_TRUE(bad.WaitClosed());
    EXPECT_TRUE(log.WaitFor("client #" + std::to_string(id) + " disconnected: " + c.reason));
    ++id;
    bystander.SendMsg(Login("tok-bob"));
    EXPECT_EQ(ReadCode(bystander).code, 10020);
  }
}

TEST_F(MatchServerTest, OtherCommandsAreIgnored) {
  BlockingClient c(server->Port());
  c.Send(MyTools::Frame(7, "{}"));
  c.SendMsg(Score(1, std::nullopt, 1));
  c.SendMsg(Match(std::nullopt));
  c.SendMsg(Login("tok-bob"));
  EXPECT_EQ(ReadCode(c).code, 10020);
  EXPECT_TRUE(log.Has("client #1: ignored a frame of command 7"));
  EXPECT_TRUE(log.Has("client #1: dropped ReqMatch from a connection that never logged in"));
}

TEST_F(MatchServerTest, ALoginWithAnUnknownTokenGetsOneRefusalAndTheConnectionEnds) {
  for (std::optional<std::string> token : {std::optional<std::string>("tok-guess"), std::optional<std::string>()}) {
    BlockingClient c(server->Port());
    c.SendMsg(Login(token));
    c.SendMsg(Match(token));  // nothing more is answered
    auto rsp = ReadCode(c);
    EXPECT_EQ(rsp.code, 10040);
    EXPECT_FALSE(rsp.data);
    EXPECT_TRUE(c.WaitClosed());
  }
  EXPECT_TRUE(log.Has("client #1: refused a login with an unknown token"));
  EXPECT_TRUE(log.Has("client #1 disconnected: login refused"));
  EXPECT_TRUE(log.Has("client #2: refused a login with an unknown token"));
}

TEST_F(MatchServerTest, TheDebugTokensAreKnownAndTheirAvatarsServed) {
  BlockingClient a(server->Port()), b(server->Port());
  std::string ta(kQVDebugTokens[0]), tb(kQVDebugTokens[1]);
  MatchPair(a, ta, b, "tok-pip");
  EXPECT_TRUE(log.Has("client #1 (Ada) logged in"));
  BlockingClient c(server->Port()), d(server->Port());
  int room = MatchPair(c, tb, d, ta);
  (void)room;
  EXPECT_TRUE(log.Has("client #3 (Bram) logged in"));
  httplib::Client http("127.0.0.1", server->HttpPort());
  for (const char* name : {"pip", "nova", "kit", "moss"}) {
    auto res = http.Get((std::string("/avatar/") + name + ".png").c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 200) << name;
  }
}

TEST_F(MatchServerTest, AvatarsAreServedOverHttp) {
  httplib::Client http("127.0.0.1", server->HttpPort());
  for (const char* name : {"male", "female", "bot"}) {
    std::string url = server->AvatarUrl(name);
    std::string path = url.substr(url.find("/avatar/"));
    auto res = http.Get(path.c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
  auto missing = http.Get("/avatar/nobody.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(http.Get("/../etc/passwd")->status, 404);
}

// Three loops: rooms live on loops 1, 2, 0, 1, ... and their players move there and back.
class MultiLoopTest : public MatchServerTest {
  void Configure(ServerOptions& o) override { o.ioThreads = 3; }
};

TEST_F(MultiLoopTest, PlayersMoveWithTheirRoomsAndBack) {
  BlockingClient a(server->Port()), b(server->Port()), c(server->Port()), d(server->Port());
  int first = MatchPair(a, "tok-alice", b, "tok-bob");
  int second = MatchPair(c, "tok-c", d, "tok-d");
  // A score sent together with the match request travels with its player to the room's loop.
  a.SendMsg(Score(first, "tok-alice", 11));
  c.SendMsg(Score(second, "tok-c", 22));
  EXPECT_EQ(ReqUpdateScore::Parse(b.Read().body).msg, 11);
  EXPECT_EQ(ReqUpdateScore::Parse(d.Read().body).msg, 22);

  // A new match asked from inside a room: the room closes on its loop, the request is handled
  // by the lobby, and a later score reaches the new partner.
  a.SendMsg(Match("tok-alice"));
  c.SendMsg(Login("tok-c"));  // logging in again from inside a room
  EXPECT_EQ(ReadCode(c).code, 10020);
  c.SendMsg(Match("tok-c"));
  auto ra = ReadCode(a);
  auto rc = ReadCode(c);
  ASSERT_EQ(ra.code, 10021);
  ASSERT_EQ(rc.code, 10021);
  int third = RspMatch::Parse(ra.data.value()).roomId;
  EXPECT_EQ(RspMatch::Parse(rc.data.value()).roomId, third);
  EXPECT_EQ(RspMatch::Parse(ra.data.value()).userName, "Player 3");
  a.SendMsg(Score(third, "tok-alice", 33));
  c.SendMsg(Score(third, "tok-c", 44));
  EXPECT_EQ(ReqUpdateScore::Parse(c.Read().body).msg, 33);
  EXPECT_EQ(ReqUpdateScore::Parse(a.Read().body).msg, 44);
  EXPECT_TRUE(log.WaitFor("room 1 closed: a player asked for a new match"));
  EXPECT_TRUE(log.WaitFor("room 2 closed: its player logged in again"));

  // The players left behind are told, can still be matched, and leaving closes a room on any loop.
  EXPECT_EQ(ReadCode(b).code, ReplyCode::kOpponentLeft);
  EXPECT_EQ(ReadCode(d).code, ReplyCode::kOpponentLeft);
  b.SendMsg(Match("tok-bob"));
  d.SendMsg(Match("tok-d"));
  int fourth = RspMatch::Parse(ReadCode(b).data.value()).roomId;
  ReadCode(d);
  b.Close();
  EXPECT_TRUE(log.WaitFor("room " + std::to_string(fourth) + " closed: its player left"));
  a.Close();
  EXPECT_TRUE(log.WaitFor("room " + std::to_string(third) + " closed: its player left"));
  EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 2 && server->Stats().rooms == 0; }));
}

// Stopping while players are being paired and moved between loops leaves nothing behind.
TEST(MatchServerStop, StopsWhilePlayersMoveBetweenLoops) {
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    ServerOptions o;
    o.ioThreads = 3;
    o.botAfter = 0.001;
    std::string users = "{";
    for (int i = 0; i < 40; ++i) users += (i ? "," : "") + std::string("\"t") + std::to_string(i) + "\":{}";
    o.usersFile = dir.Write("users.json", users + "}");
    ServerLog log;
    auto server = StartServer(o, log);
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> players;
    for (int i = 0; i < 40; ++i) {
      players.emplace_back(io);
      players.back().connect(
          asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(server->Port())));
      std::string token = "t" + std::to_string(i);
      Bytes hello = MyTools::AddByte(MyTools::MsgToBytes(Login(token)), MyTools::MsgToBytes(Match(token)));
      asio::write(players.back(), asio::buffer(hello));
    }
    if (round > 0) {
      // Stop at a different point each round: after `round` rooms have been opened.
      ASSERT_TRUE(log.WaitForPrefix("room " + std::to_string(round) + ":"));
    }
    server->Stop();
    EXPECT_EQ(server->Stats().connections, 0u);
  }
}


// A raw loopback peer: connect, write, then end the way the case says.
int RawConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Twenty players "h0" to "h19".
class HangUpTest : public MatchServerTest {
  void Configure(ServerOptions& o) override {
    std::string users = "{";
    for (int i = 0; i < 20; ++i) users += std::string(i ? "," : "") + "\"h" + std::to_string(i) + "\":{}";
    o.usersFile = dir.Write("players.json", users + "}");
  }
};

TEST_F(HangUpTest, EveryHangUpIsSeen) {
  // The real client quits with its last frame and the close in one go, and the server answers
  // nothing to that frame: the close must be noticed in the same report as the data, in the
  // middle of a frame, and when the peer only shuts down its sending side.
  struct Case {
    const char* name;
    bool gameOver;  // else a match request
    std::size_t cut;  // bytes of the last frame sent (0: all)
    bool halfClose;
  } cases[] = {
      {"game over and close in one go", true, 0, false},
      {"close in the middle of a frame", true, 20, false},
      {"queued, then half-closed", false, 0, true},
  };
  int closed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> open;
    for (int i = 0; i < 20; ++i) {
      std::string token = "h" + std::to_string(i);
      int fd = RawConnect(server->Port());
      Bytes login = MyTools::MsgToBytes(Login(token));
      ASSERT_EQ(::write(fd, login.data(), login.size()), static_cast<ssize_t>(login.size()));
      std::uint8_t reply[64];
      ASSERT_GT(::read(fd, reply, sizeof reply), 16);  // 10020: logged in
      ReqGameOver over;
      over.roomId = -1;
      over.token = token;
      Bytes last = c.gameOver ? MyTools::MsgToBytes(over) : MyTools::MsgToBytes(Match(token));
      if (c.cut) last.resize(c.cut);
      ASSERT_EQ(::write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
      if (c.halfClose) {
        ::shutdown(fd, SHUT_WR);
        open.push_back(fd);
      } else {
        ::close(fd);
      }
    }
    closed += 20;
    EXPECT_TRUE(log.WaitUntil([&] { return log.Count("disconnected: peer closed") == closed; }))
        << log.Count("disconnected: peer closed") << " of " << closed;
    EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 0; }));
    for (int fd : open) ::close(fd);
  }
  // Nobody was paired with a player who had gone, and nobody is left in the queue.
  EXPECT_FALSE(log.HasPrefix("room "));
  BlockingClient a(server->Port());
  a.SendMsg(Login("h0"));
  ASSERT_EQ(ReadCode(a).code, 10020);
  a.SendMsg(Match("h0"));
  EXPECT_TRUE(log.WaitFor("client #" + std::to_string(closed + 1) + " (Player " + std::to_string(closed + 1) +
                          ") waits for an opponent"));
  EXPECT_FALSE(log.HasPrefix("room "));
}

TEST_F(MatchServerTest, ASecondLoginEndsTheOlderSessionAndNobodyMeetsHimself) {
  BlockingClient first(server->Port());
  first.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(first).code, 10020);
  first.SendMsg(Match("tok-alice"));
  ASSERT_TRUE(log.WaitFor("client #1 (Alice) waits for an opponent"));
  BlockingClient second(server->Port());
  second.SendMsg(Login("tok-alice"));
  second.SendMsg(Match("tok-alice"));
  auto told = ReadCode(first);
  EXPECT_EQ(told.code, ReplyCode::kUnknownToken);
  EXPECT_EQ(told.msg, "logged in elsewhere");
  EXPECT_TRUE(first.WaitClosed());
  EXPECT_TRUE(log.WaitFor("client #1 (Alice) disconnected: its token logged in again"));
  ASSERT_EQ(ReadCode(second).code, 10020);
  ASSERT_TRUE(log.WaitFor("client #2 (Alice) waits for an opponent"));
  EXPECT_FALSE(log.HasPrefix("room "));

  // Someone else meets the newer session; a third login of the token ends that one, in its room.
  BlockingClient bob(server->Port());
  bob.SendMsg(Login("tok-bob"));
  ASSERT_EQ(ReadCode(bob).code, 10020);
  bob.SendMsg(Match("tok-bob"));
  EXPECT_EQ(RspMatch::Parse(ReadCode(bob).data.value()).userName, "Alice");
  EXPECT_EQ(RspMatch::Parse(ReadCode(second).data.value()).userName, "鲍勃");
  BlockingClient third(server->Port());
  third.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(third).code, 10020);
  EXPECT_EQ(ReadCode(second).code, ReplyCode::kUnknownToken);
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(ReadCode(bob).code, ReplyCode::kOpponentLeft);
  EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 2 && server->Stats().rooms == 0; }));
}

TEST_F(MatchServerTest, TheSurvivorIsToldAndTheResultRecorded) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 5));
  EXPECT_EQ(ReqUpdateScore::Parse(b.Read().body).msg, 5);
  b.SendMsg(Score(room, "tok-bob", 3));
  EXPECT_EQ(ReqUpdateScore::Parse(a.Read().body).msg, 3);
  a.Close();
  auto told = ReadCode(b);
  EXPECT_EQ(told.code, ReplyCode::kOpponentLeft);
  EXPECT_EQ(told.code, 10050);
  EXPECT_TRUE(log.WaitFor("room 1 over: client #2 (鲍勃) wins, its opponent client #1 (Alice) left at 3:5"));
}

TEST_F(MatchServerTest, AFinalScoreIsRelayedWithItsMark) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  ReqFinalScore last;
  last.roomId = room;
  last.token = "tok-alice";
  last.msg = 9;
  last.final = 1;
  a.SendMsg(last);
  Frame f = b.Read();
  EXPECT_EQ(f.cmd, CMD::ReqSyncGameScore);
  EXPECT_EQ(f.body, R"({"roomId":1,"token":null,"msg":9,"final":1,"cmd":4})");
  a.SendMsg(Score(room, "tok-alice", 10));  // a plain score keeps its old relay
  EXPECT_EQ(b.Read().body, R"({"roomId":1,"token":null,"msg":10,"cmd":4})");
  last.token = "tok-bob";
  last.msg = 4;
  b.SendMsg(last);
  EXPECT_EQ(ReqFinalScore::Parse(a.Read().body).final, 1);
  a.Close();  // both rounds are over: b hears nothing of it
  EXPECT_TRUE(log.WaitFor("room 1 closed: its player left"));
  b.SendMsg(Login("tok-bob"));
  EXPECT_EQ(ReadCode(b).code, 10020);
}

// A client that knows nothing of final marks or code 10050 plays a whole match: every frame it
// reads is one it knew, except a reply code it ignores.
TEST_F(MatchServerTest, AnOldClientPlaysAWholeMatch) {
  BlockingClient a(server->Port()), b(server->Port());
  int room = MatchPair(a, "tok-alice", b, "tok-bob");
  a.SendMsg(Score(room, "tok-alice", 3));
  b.SendMsg(Score(room, "tok-bob", 2));
  EXPECT_EQ(b.Read().body, R"({"roomId":1,"token":null,"msg":3,"cmd":4})");
  EXPECT_EQ(a.Read().body, R"({"roomId":1,"token":null,"msg":2,"cmd":4})");
  ReqGameOver over;
  over.roomId = room;
  over.token = "tok-alice";
  over.winnerScore = 1065;
  over.loserScore = 996;
  a.SendMsg(over);
  a.Close();
  EXPECT_TRUE(log.WaitFor("room 1 over: winner 1065, loser 996"));
  Frame told = b.Read();
  EXPECT_EQ(told.cmd, CMD::RspOnlyCode);
  EXPECT_EQ(told.body, R"({"code":10050,"msg":"opponent left","data":null})");
  b.SendMsg(Match("tok-bob"));  // and it can go on
  EXPECT_TRUE(log.WaitFor("client #2 (鲍勃) waits for an opponent"));
}

class BotTest : public MatchServerTest {
  void Configure(ServerOptions& o) override {
    o.botAfter = 0.2;
    o.botScoreEvery = 0.05;
  }
};

TEST_F(BotTest, ALoneClientPlaysTheBot) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(c).code, 10020);
  c.SendMsg(Match("tok-alice"));
  auto rsp = ReadCode(c);
  ASSERT_EQ(rsp.code, 10021);
  auto bot = RspMatch::Parse(rsp.data.value());
  EXPECT_EQ(bot.userName, "Bot");
  EXPECT_EQ(bot.avatar, server->AvatarUrl("bot"));
  int last = 0;
  for (int i = 0; i < 3; ++i) {
    Frame f = c.Read();
    ASSERT_EQ(f.cmd, CMD::ReqSyncGameScore);
    auto s = ReqUpdateScore::Parse(f.body);
    EXPECT_EQ(s.roomId, bot.roomId);
    EXPECT_GT(s.msg, last);
    last = s.msg;
  }
  c.SendMsg(Score(bot.roomId, "tok-alice", 3));  // the bot takes scores silently
  ReqGameOver over;
  over.roomId = bot.roomId;
  over.token = "tok-alice";
  c.SendMsg(over);
  EXPECT_TRUE(log.WaitFor("room 1 closed: game over"));
}

TEST_F(BotTest, TwoClientsWithinTheWaitPlayEachOther) {
  BlockingClient a(server->Port()), b(server->Port());
  MatchPair(a, "tok-alice", b, "tok-bob");
  EXPECT_FALSE(log.HasPrefix("room 1: client #1 (Alice) against the bot"));
}

TEST_F(BotTest, TheBotAnswersAFinalScoreWithItsOwn) {
  BlockingClient c(server->Port());
  c.SendMsg(Login("tok-alice"));
  ASSERT_EQ(ReadCode(c).code, 10020);
  c.SendMsg(Match("tok-alice"));
  int room = RspMatch::Parse(ReadCode(c).data.value()).roomId;
  ReqFinalScore last;
  last.roomId = room;
  last.token = "tok-alice";
  last.msg = 2;
  last.final = 1;
  c.SendMsg(last);
  for (;;) {
    auto s = ReqFinalScore::Parse(c.Read().body);
    if (s.final == 1) break;
  }
}

}  // namespace
}  // namespace mg::net
