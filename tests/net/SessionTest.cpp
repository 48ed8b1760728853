#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "NetTestUtil.h"
#include "net/NetThread.h"
#include "net/PESocket.h"
#include "net/ReqUpdateScore.h"
#include "net/TcpSocket.h"

namespace mg::net {
namespace {

using namespace test;
using namespace std::chrono_literals;

Bytes Header(std::uint8_t cmd, std::int32_t len) {
  HeadMsg h;
  h.msgType = {cmd};
  h.msgLength = len;
  return MyTools::GetHeadBytes(h);
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.StartAsClient("127.0.0.1", peer.port());
    server = peer.Accept();
    session = client.WaitSession();
    ASSERT_NE(session, nullptr);
    fd = client.skt()->sock.native_handle();
  }

  LogCapture log;
  Peer peer;
  NetThread net;  // outlives the client socket below
  RecordingClient client{net};
  std::shared_ptr<RecordingSession> session;
  int fd = -1;  // the client's end
  asio::ip::tcp::socket server{peer.io()};
};

TEST_F(SessionTest, OneFrameInOneSegment) {
  WriteAll(server, MyTools::Frame(100, R"({"code":10020})"));
  ASSERT_TRUE(session->WaitFrames(1));
  auto frames = session->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmd, CMD::RspOnlyCode);
  EXPECT_EQ(frames[0].body, R"({"code":10020})");
  EXPECT_EQ(session->connected(), 1);
  EXPECT_TRUE(log.Has("\nClient Start Success!\nConnecting To Server......", LogLevel::Info));
  EXPECT_TRUE(log.Has("服务器回复消息: msgType:100;指令类型:RspOnlyCode", LogLevel::None));
}

TEST_F(SessionTest, TwoFramesInOneSegmentArriveInOrder) {
  WriteAll(server, MyTools::AddByte(MyTools::Frame(4, R"({"msg":1})"), MyTools::Frame(100, R"({"code":2})")));
  ASSERT_TRUE(session->WaitFrames(2));
  auto frames = session->frames();
  EXPECT_EQ(frames[0].cmd, CMD::ReqSyncGameScore);
  EXPECT_EQ(frames[0].body, R"({"msg":1})");
  EXPECT_EQ(frames[1].cmd, CMD::RspOnlyCode);
  EXPECT_EQ(frames[1].body, R"({"code":2})");
}

TEST_F(SessionTest, BodySplitOverReadsIsReassembled) {
  std::string body(5000, 'a');
  body.front() = '"';
  body.back() = '"';
  Bytes frame = MyTools::Frame(4, body);
  // The body is larger than the first read window, so it takes several reads however it arrives.
  for (std::size_t at = 0; at < frame.size(); at += 1500) {
    WriteAll(server, Bytes(frame.begin() + at, frame.begin() + std::min(frame.size(), at + 1500)));
  }
  ASSERT_TRUE(session->WaitFrames(1));
  EXPECT_EQ(session->frames()[0].body, body);
}

// The header's parts arrive with a pause between them and nothing waiting after the first part:
// still one healthy frame, no disconnect.
TEST_F(SessionTest, HeaderSplitWithPauseIsStillDelivered) {
  Bytes frame = MyTools::Frame(100, R"({"code":10021})");
  WriteAll(server, Bytes(frame.begin(), frame.begin() + 5));
  ASSERT_TRUE(session->WaitBytesRead(5));
  EXPECT_EQ(Unread(fd), 0);
  WriteAll(server, Bytes(frame.begin() + 5, frame.begin() + 16));
  ASSERT_TRUE(session->WaitBytesRead(16));
  EXPECT_EQ(Unread(fd), 0);
  WriteAll(server, Bytes(frame.begin() + 16, frame.end()));
  ASSERT_TRUE(session->WaitFrames(1));
  EXPECT_EQ(session->frames()[0].body, R"({"code":10021})");
  EXPECT_EQ(session->disconnected(), 0);
}

TEST_F(SessionTest, EmptyBodyClosesTheSession) {
  WriteAll(server, Header(100, 0));
  ASSERT_TRUE(session->WaitDisconnected());
  ReadToEnd(server);  // returns once the client has closed its socket
  EXPECT_EQ(session->disconnected(), 1);
  EXPECT_TRUE(session->frames().empty());
}

// A broken stream (a length no frame can have, a reset) cannot be followed further: it ends the
// session the way a peer close does, with one OnDisConnected and the socket closed.
TEST_F(SessionTest, ABrokenStreamEndsTheSessionAsAPeerClose) {
  WriteAll(server, Header(4, PEPkg::kMaxBodyLen * 2));
  ASSERT_TRUE(log.WaitFor("RcvHeadError:declared body length 2097152 exceeds the limit of 1048576 bytes", LogLevel::Error));
  ASSERT_TRUE(session->WaitDisconnected());
  ReadToEnd(server);  // returns once the client has closed its socket
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(session->disconnected(), 1);
  EXPECT_TRUE(session->closed());
  EXPECT_TRUE(session->frames().empty());
}

TEST_F(SessionTest, ANegativeLengthEndsTheSession) {
  WriteAll(server, Header(4, -5));
  ASSERT_TRUE(log.WaitFor("RcvHeadError:declared body length -5 is negative", LogLevel::Error));
  ASSERT_TRUE(session->WaitDisconnected());
  ReadToEnd(server);
  EXPECT_EQ(session->disconnected(), 1);
}

TEST_F(SessionTest, AResetEndsTheSession) {
  WriteAll(server, Bytes(5, 1));  // a header under way
  ASSERT_TRUE(session->WaitBytesRead(5));
  server.set_option(asio::socket_base::linger(true, 0));
  server.close();  // sends a reset
  ASSERT_TRUE(session->WaitDisconnected());
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(session->disconnected(), 1);
  EXPECT_TRUE(session->closed());
}

TEST_F(SessionTest, PeerCloseGivesExactlyOneDisconnect) {
  WriteAll(server, MyTools::Frame(100, R"({"code":1})"));
  server.shutdown(asio::ip::tcp::socket::shutdown_send);
  ASSERT_TRUE(session->WaitDisconnected());
  ReadToEnd(server);  // the client closed its side too
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(session->disconnected(), 1);
  EXPECT_EQ(session->frames().size(), 1u);
  EXPECT_FALSE(client.skt() == nullptr);

  // Sending on the cleared session fails with a log line, nothing else.
  session->SendMsg(MyTools::Frame(0, "{}"));
  EXPECT_TRUE(log.WaitForPrefix("SndMsgError:", LogLevel::Error));
}

TEST_F(SessionTest, ConcurrentSendsKeepFramesWholeAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ReqUpdateScore s;
        s.roomId = t;
        s.token = std::string(static_cast<std::size_t>(i % 50), 'x');
        s.msg = i;
        session->SendMsg(MyTools::MsgToBytes(s));
      }
    });
  }
  std::map<int, int> next;
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    Frame f = ReadFrame(server);
    ASSERT_EQ(f.cmd, CMD::ReqSyncGameScore);
    auto s = ReqUpdateScore::Parse(f.body);
    ASSERT_EQ(s.msg, next[s.roomId]) << "thread " << s.roomId;
    ASSERT_EQ(s.token->size(), static_cast<std::size_t>(s.msg % 50));
    ++next[s.roomId];
  }
  for (auto& th : senders) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST_F(SessionTest, ClearRunsCloseCallbackOnceAndClosesTheSocket) {
  session->Clear();
  session->Clear();
  ReadToEnd(server);
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(session->disconnected(), 0);  // a local close is not reported as the peer's

  // A session adopting a socket by hand, with a close callback.
  auto tcp = std::make_shared<TcpSocket>(net.context());
  tcp->sock.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), peer.port()));
  auto other = peer.Accept();
  std::atomic<int> closes{0};
  auto adopted = std::make_shared<RecordingSession>();
  adopted->StartRcvData(tcp, [&] { ++closes; });
  ASSERT_TRUE(adopted->WaitConnected());
  EXPECT_EQ(adopted->connected(), 1);
  adopted->Clear();
  adopted->Clear();
  ReadToEnd(other);
  EXPECT_EQ(closes, 1);  // the callback runs before the socket closes
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(closes, 1);
}

TEST(SessionConnect, FailuresAreLoggedAndLeaveNoSession) {
  LogCapture log;
  NetThread net;
  int freePort;
  {
    Peer p;
    freePort = p.port();
  }
  PESocket<RecordingSession, GameMsg> refused(net);
  refused.StartAsClient("127.0.0.1", freePort);
  PESocket<RecordingSession, GameMsg> bad(net);
  bad.StartAsClient("not.an.address", 8899);
  PESocket<RecordingSession, GameMsg> badPort(net);
  badPort.StartAsClient("127.0.0.1", 70000);
  EXPECT_TRUE(log.WaitFor("Connection refused", LogLevel::Error));
  EXPECT_TRUE(log.HasPrefix("port 70000 is out of range", LogLevel::Error));
  EXPECT_TRUE(log.Has("Invalid argument", LogLevel::Error));  // the address does not parse
  EXPECT_EQ(refused.session(), nullptr);
  EXPECT_EQ(bad.session(), nullptr);
  EXPECT_EQ(badPort.session(), nullptr);
}

// An address that never answers: a listener whose accept queue is full drops every further SYN,
// so the connect would hang for the kernel's minutes. It is given up after the timeout.
TEST(SessionConnect, AConnectThatNeverCompletesTimesOut) {
  EXPECT_EQ(PESocketBase::kConnectTimeout, std::chrono::seconds(5));
  LogCapture log;
  NetThread net;
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lfd, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;  // fill the accept queue; the last connects never complete
  for (int i = 0; i < 3; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::atomic<int> failed{0};
  PESocket<RecordingSession, GameMsg> client(net);
  client.SetConnectTimeout(std::chrono::milliseconds(100));
  client.SetFailedHook([&](const std::string& why) {
    if (why == "connect timed out after 0.1 s") ++failed;
  });
  client.StartAsClient("127.0.0.1", ntohs(a.sin_port));
  EXPECT_TRUE(log.WaitFor("connect timed out after 0.1 s", LogLevel::Error));
  ASSERT_TRUE(Drain(net.context()));
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(client.session(), nullptr);
  for (int f : fillers) ::close(f);
  ::close(lfd);
}

TEST(SessionLimits, SlowFramesAndSilenceEndTheSession) {
  using std::chrono::milliseconds;
  PESessionBase::Limits defaults;
  EXPECT_EQ(defaults.frameTimeout, std::chrono::seconds(10));
  EXPECT_EQ(defaults.idleTimeout.count(), 0);  // a match wait may be silent for as long as it takes
  struct Case {
    const char* name;
    int frameMs, idleMs;
    Bytes send;
    const char* line;
  } cases[] = {
      {"half a header", 50, 0, Bytes{1, 2, 3}, "RcvHeadError:frame not finished within 0.05 s"},
      {"header without its body", 50, 0, Header(4, 1000), "RcvBodyError:frame not finished within 0.05 s"},
      {"silence", 0, 50, {}, "RcvHeadError:nothing received for 0.05 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Peer peer;
    NetThread net;
    RecordingClient client(net);
    client.SetSessionLimits({milliseconds(c.frameMs), milliseconds(c.idleMs)});
    client.StartAsClient("127.0.0.1", peer.port());
    auto server = peer.Accept();
    ASSERT_NE(client.WaitSession(), nullptr);
    if (!c.send.empty()) WriteAll(server, c.send);
    ASSERT_TRUE(client.session()->WaitDisconnected());
    ReadToEnd(server);  // the client closed its side
    EXPECT_TRUE(log.Has(c.line, LogLevel::Error));
    EXPECT_EQ(client.session()->disconnected(), 1);
  }
}

TEST(SessionBase, DefaultHooksLog) {
  LogCapture log;
  Peer peer;
  NetThread net;
  PESocket<PESession<GameMsg>, GameMsg> client(net);
  client.StartAsClient("127.0.0.1", peer.port());
  auto server = peer.Accept();
  WriteAll(server, MyTools::Frame(100, "{}"));
  server.close();
  EXPECT_TRUE(log.WaitFor("Session Disconnected.", LogLevel::Info));
  EXPECT_TRUE(log.Has("New Seesion Connected.", LogLevel::Info));
  EXPECT_TRUE(log.Has("Receive Network Message.", LogLevel::Info));
}

TEST(SessionBase, CloseBeforeConnectIsQuiet) {
  LogCapture log;
  Peer peer;
  NetThread net;
  {
    PESocket<RecordingSession, GameMsg> client(net);
    client.StartAsClient("127.0.0.1", peer.port());
    client.Close();
  }
  ASSERT_TRUE(Drain(net.context()));
  for (const auto& l : log.lines()) EXPECT_NE(l.second, LogLevel::Error) << l.first;
}

}  // namespace
}  // namespace mg::net
