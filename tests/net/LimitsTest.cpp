// The match server and its avatar server against hostile or careless clients.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/socket.h>

#include "ServerTestUtil.h"
#include "net/ReqLogin.h"
#include "net/RspOnlyCode.h"

namespace mg::net {
namespace {

using namespace test;
using matchserver::ServerOptions;

Bytes Header(std::uint8_t cmd, std::int32_t len) {
  HeadMsg h;
  h.msgType = {cmd};
  h.msgLength = len;
  return MyTools::GetHeadBytes(h);
}

ReqLogin Login(std::string token) {
  ReqLogin r;
  r.token = std::move(token);
  return r;
}

int LoginCode(BlockingClient& c, const std::string& token) {
  c.SendMsg(Login(token));
  Frame f = c.Read();
  return RspOnlyCode::Parse(f.body).code;
}

// Raw loopback connections that the test drives by hand.
class Crowd {
 public:
  void Connect(int port, int n) {
    for (int i = 0; i < n; ++i) {
      sockets_.emplace_back(io_);
      sockets_.back().connect(
          asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)));
    }
  }
  void SendToAll(const Bytes& bytes) {
    for (auto& s : sockets_) asio::write(s, asio::buffer(bytes));
  }
  void SendAll(const std::string& text) {
    for (auto& s : sockets_) asio::write(s, asio::buffer(text));
  }
  // True while the peer has not closed socket i; whatever it sent is read and dropped.
  bool StillOpen(std::size_t i) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(sockets_[i].native_handle(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Until the peer has closed socket i, at most kWait.
  bool WaitClosed(std::size_t i) { return WaitEndOfStream(sockets_[i].native_handle()); }
  void CloseAll() { sockets_.clear(); }
  int fd(std::size_t i) { return sockets_[i].native_handle(); }
  std::size_t size() const { return sockets_.size(); }

 private:
  asio::io_context io_;
  std::vector<asio::ip::tcp::socket> sockets_;
};

// The tokens these tests log in with, as players without names ("Player <connection>").
std::unique_ptr<matchserver::MatchServer> Start(ServerOptions o, ServerLog& log) {
  static TempDir dir;
  o.usersFile = dir.Write("users.json", R"({"tok": {}, "a": {}, "b": {}, "other": {}})");
  return StartServer(o, log);
}

// A header that declares 1 MiB and then nothing: the server keeps the 16 bytes, not a megabyte.
TEST(ServerLimits, TwoThousandHeadersOfOneMiBCostNoBodies) {
  constexpr int kConns = 2000;
  RaiseDescriptorLimit(2 * kConns + 256);
  ServerOptions o;
  o.maxConnections = kConns + 10;
  o.maxPerAddress = kConns + 10;
  ServerLog log;
  auto server = Start(o, log);
  Crowd crowd;
  crowd.Connect(server->Port(), kConns);
  crowd.SendToAll(Header(0, PEPkg::kMaxBodyLen));
  ASSERT_TRUE(log.WaitUntil([&] { return server->Stats().framesUnderWay == kConns; }));
  matchserver::ServerStats st = server->Stats();
  EXPECT_EQ(st.connections, static_cast<std::size_t>(kConns));
  // A header each and a read buffer per loop: far under 16 MiB, against 2 GiB if bodies were allocated.
  EXPECT_LT(st.bufferedBytes, std::size_t{16} << 20);
  BlockingClient good(server->Port());
  EXPECT_EQ(LoginCode(good, "tok"), 10020);
}

// At the connection limit a newcomer takes the place of the oldest connection that never logged in.
TEST(ServerLimits, IdleConnectionsDoNotLockOutAGoodClient) {
  ServerOptions o;
  o.maxConnections = 100;
  o.maxPerAddress = 1000;
  ServerLog log;
  auto server = Start(o, log);
  Crowd idle;
  idle.Connect(server->Port(), 100);
  ASSERT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 100; }));
  BlockingClient good(server->Port());
  EXPECT_EQ(LoginCode(good, "tok"), 10020);
  EXPECT_TRUE(log.WaitFor("client #1 disconnected: dropped for a newcomer: the server is full and it had not logged in"));
  EXPECT_TRUE(idle.WaitClosed(0));
  EXPECT_TRUE(idle.StillOpen(1));
  EXPECT_EQ(server->Stats().connections, 100u);
}

TEST(ServerLimits, ConnectionCapsRefuseTheNextOne) {
  struct Case {
    const char* name;
    int maxConnections, maxPerAddress;
    const char* line;
  } cases[] = {
      {"per address", 100, 2, "refused a connection from 127.0.0.1: 2 connections from that address are open"},
      {"full of players", 2, 100, "refused a connection from 127.0.0.1: the server is full (2 connections)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerOptions o;
    o.maxConnections = c.maxConnections;
    o.maxPerAddress = c.maxPerAddress;
    ServerLog log;
    auto server = Start(o, log);
    BlockingClient a(server->Port()), b(server->Port());
    EXPECT_EQ(LoginCode(a, "a"), 10020);
    EXPECT_EQ(LoginCode(b, "b"), 10020);
    BlockingClient extra(server->Port());
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_TRUE(log.WaitFor(c.line));
    EXPECT_EQ(LoginCode(a, "a"), 10020);  // the others go on
  }
}

TEST(ServerLimits, SlowAndSilentConnectionsAreClosed) {
  struct Case {
    const char* name;
    double frame, login, idle;
    bool logIn;
    Bytes send;
    const char* reason;
  } cases[] = {
      {"half a header", 0.05, 60, 60, false, Bytes{1, 2, 3, 4, 1}, "frame not finished within 0.05 s"},
      {"header without body", 0.05, 60, 60, true, Header(0, 100), "frame not finished within 0.05 s"},
      {"no login", 60, 0.05, 60, false, {}, "no login within 0.05 s"},
      {"silent player", 60, 60, 0.05, true, {}, "idle for 0.05 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerOptions o;
    o.frameTimeout = c.frame;
    o.loginTimeout = c.login;
    o.idleTimeout = c.idle;
    ServerLog log;
    auto server = Start(o, log);
    BlockingClient client(server->Port());
    if (c.logIn) {
      EXPECT_EQ(LoginCode(client, "tok"), 10020);
    }
    if (!c.send.empty()) client.Send(c.send);
    EXPECT_TRUE(client.WaitClosed());
    std::string who = c.logIn ? "client #1 (Player 1)" : "client #1";
    EXPECT_TRUE(log.WaitFor(who + " disconnected: " + c.reason));
  }
}

// A client that sends and never reads is dropped once its unread replies pass the limit.
TEST(ServerLimits, AClientThatNeverReadsIsDropped) {
  ServerOptions o;
  o.maxPendingBytes = 64 * 1024;
  ServerLog log;
  auto server = Start(o, log);
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.open(asio::ip::tcp::v4());
  s.set_option(asio::socket_base::receive_buffer_size(4096));
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(server->Port())));
  Bytes batch;
  for (int i = 0; i < 1000; ++i) batch = MyTools::AddByte(batch, MyTools::MsgToBytes(Login("tok")));
  std::error_code ec;
  for (int i = 0; i < 5000 && !ec && !log.HasPrefix("client #1 (Player 1) disconnected: "); ++i) {
    asio::write(s, asio::buffer(batch), ec);
  }
  EXPECT_TRUE(log.WaitFor("client #1 (Player 1) disconnected: too slow: more than 65536 bytes of replies unread"));
}

TEST(ServerLimits, LogLinesPerClientAreBudgeted) {
  ServerOptions o;
  o.logBurst = 3;
  o.logWindow = 3600;
  ServerLog log;
  auto server = Start(o, log);
  BlockingClient noisy(server->Port());
  for (int i = 0; i < 50; ++i) noisy.Send(MyTools::Frame(7, "{}"));
  EXPECT_EQ(LoginCode(noisy, "tok"), 10020);  // still served
  BlockingClient quiet(server->Port());
  EXPECT_EQ(LoginCode(quiet, "other"), 10020);
  ASSERT_TRUE(log.WaitFor("client #2 (Player 2) logged in"));
  int ignored = 0, notices = 0;
  for (const auto& l : log.lines()) {
    ignored += l == "client #1: ignored a frame of command 7";
    notices += l == "client #1: too many log lines; more are dropped for up to 3600 s";
  }
  EXPECT_EQ(ignored, 3);
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(log.Has("client #1 (Player 1) logged in"));
}

// A client that reconnects for every line gets a fresh per-connection budget each time; its
// address's budget still holds, and what is dropped is summed up once the window is over.
TEST(ServerLimits, LogLinesPerAddressAreBudgeted) {
  ServerOptions o;
  o.logAddressBurst = 10;
  o.logWindow = 3600;
  o.loginFailDelay = 0;  // not the subject here
  ServerLog log;
  auto server = Start(o, log);
  for (int i = 0; i < 30; ++i) {
    BlockingClient guess(server->Port());
    EXPECT_EQ(LoginCode(guess, "guess" + std::to_string(i)), 10040);
    EXPECT_TRUE(guess.WaitClosed());
  }
  EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 0; }));
  // 30 connections, two lines each: ten are written, the rest counted for the summary.
  EXPECT_EQ(log.Count(": refused a login with an unknown token") + log.Count(" disconnected: login refused"), 10);
}

// Guessing tokens from one address: after the first failure each answer comes later. A player
// logging in meanwhile is answered at once.
TEST(ServerLimits, FailedLoginsFromOneAddressAreSlowedDown) {
  ServerOptions o;
  o.loginFailDelay = 0.5;
  ServerLog log;
  auto server = Start(o, log);
  for (int i = 0; i < 3; ++i) {  // answered after 0, 0.5 and 1 s
    BlockingClient guess(server->Port());
    EXPECT_EQ(LoginCode(guess, "guess"), 10040);
  }
  BlockingClient guess(server->Port());  // its answer waits 2 s
  guess.SendMsg(Login("guess"));
  ASSERT_TRUE(log.WaitFor("client #4: refused a login with an unknown token"));
  BlockingClient good(server->Port());
  EXPECT_EQ(LoginCode(good, "tok"), 10020);
  EXPECT_FALSE(guess.HasData());  // still waiting for its answer
  EXPECT_EQ(RspOnlyCode::Parse(guess.Read().body).code, 10040);
  EXPECT_TRUE(guess.WaitClosed());
}

// Slow clients hold a worker each; a good client gets one of its own at once.
TEST(AvatarLimits, FortySlowClientsDoNotDelayAFetch) {
  ServerOptions o;
  o.httpReadTimeout = 60;  // the slow ones stay for the whole test unless served
  o.httpRequestTimeout = 60;
  ServerLog log;
  auto server = Start(o, log);
  Crowd slow;
  slow.Connect(server->HttpPort(), 40);
  slow.SendAll("GET /avatar/male.png HTTP/1.1\r\nHost: x\r\n");  // never finished
  ASSERT_TRUE(log.WaitUntil([&] { return server->Stats().httpBusy == 40; })) << server->Stats().httpBusy << " peak " << server->Stats().httpPeak;
  httplib::Client http("127.0.0.1", server->HttpPort());
  http.set_read_timeout(20, 0);
  auto res = http.Get(server->AvatarUrl("male").substr(server->AvatarUrl("male").find("/avatar/")).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_GE(server->Stats().httpBusy, 40);  // the slow ones still hold theirs
  for (std::size_t i = 0; i < slow.size(); ++i) EXPECT_TRUE(slow.StillOpen(i)) << i;
}

TEST(AvatarLimits, ReadTimeoutAndConnectionCap) {
  ServerOptions o;
  o.httpReadTimeout = 0.05;
  o.httpMaxConnections = 2;
  ServerLog log;
  auto server = Start(o, log);
  Crowd slow;
  slow.Connect(server->HttpPort(), 6);
  slow.SendAll("GET /avatar/male.png HTTP/1.1\r\n");
  // Each is closed once its read times out; at most the workers plus the accepting thread serve.
  for (std::size_t i = 0; i < slow.size(); ++i) ASSERT_TRUE(slow.WaitClosed(i)) << i;
  EXPECT_LE(server->Stats().httpPeak, 3);
  httplib::Client http("127.0.0.1", server->HttpPort());
  auto res = http.Get("/avatar/bot.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Everything the server sends until it closes the connection.
std::string Answer(int fd) {
  std::string all;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(test::kWait).count())) <= 0) return all + "<timed out>";
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return all;
    all.append(buf, static_cast<std::size_t>(n));
  }
}

// An endless header is refused at 8 KiB, at once; nothing of it is kept.
TEST(AvatarLimits, AHeaderOver8KiBIsRefusedAtOnce) {
  ServerOptions o;
  o.httpReadTimeout = 60;
  o.httpRequestTimeout = 60;
  ServerLog log;
  auto server = Start(o, log);
  Crowd attacker;
  attacker.Connect(server->HttpPort(), 1);
  attacker.SendAll("GET /avatar/male.png HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a'));
  std::string answer = Answer(attacker.fd(0));
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << answer;
}

// A request whose head trickles in is ended by its whole-request deadline, however short each
// wait between its parts.
TEST(AvatarLimits, ARequestThatNeverFinishesMeetsItsDeadline) {
  ServerOptions o;
  o.httpReadTimeout = 60;  // per read: the old limit, which a trickle never reaches
  o.httpRequestTimeout = 0.2;
  ServerLog log;
  auto server = Start(o, log);
  Crowd slow;
  slow.Connect(server->HttpPort(), 1);
  slow.SendAll("GET /avatar/male.png HTTP/1.1\r\nHost: x\r\n");
  std::string answer = Answer(slow.fd(0));
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << answer;
  httplib::Client http("127.0.0.1", server->HttpPort());
  auto res = http.Get("/avatar/male.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace mg::net
