// The server itself: bad frames, other commands, hang-ups, the avatar HTTP port and players moving
// between loops with their rooms.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "MatchServerFixture.h"
#include "net/ReqGameOver.h"

namespace mg::net {
namespace {

using namespace test;
using namespace server_test;
using matchserver::ServerOptions;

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

}  // namespace
}  // namespace mg::net
