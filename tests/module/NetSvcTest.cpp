// NetSvc with the demo's Match scene: one dispatch per frame, a bounded queue, redacted tokens,
// the login held for the first connection, a replaced connection, and the socket levels in the
// application log.
#include "MatchFixture.h"

using namespace mg;
using namespace mg::test;

TEST_F(Match, FramesAreDispatchedOnePerFrameInOrderAndABadBodyStopsNothing) {
  Boot();
  Frames(2);
  capture->Clear();
  NetSvc* svc = root()->netSvc.Get();
  svc->AddNetpkg(net::Bytes{'{', '"', 'a', '"', ':', '1', '}'}, net::CMD(6));
  svc->AddNetpkg(net::Bytes{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}, net::CMD::RspOnlyCode);
  svc->AddNetpkg(net::Bytes{'{', '"', 'c', 'o', 'd', 'e', '"', ':', '7', '}'}, net::CMD::RspOnlyCode);
  Frames(1);
  EXPECT_EQ(Dispatched(), std::vector<std::string>{R"({"a":1})"});
  Frames(1);
  EXPECT_EQ(Dispatched().size(), 2u);
  EXPECT_EQ(Count("NetSvc.ProcessMsg:"), 1);  // the bad body failed alone
  Frames(1);
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{R"({"a":1})", "not json", R"({"code":7})"}));
  Frames(3);
  EXPECT_EQ(Dispatched().size(), 3u);
}

TEST_F(Match, AFloodOfFramesIsBoundedNotLostSilently) {
  Boot();
  NetSvc* svc = root()->netSvc.Get();
  capture->Clear();
  std::string body(1 << 20, 'a');  // not JSON: dispatching it is cheap
  size_t fit = NetSvcLink::kMaxQueuedBytes / body.size();
  for (size_t i = 0; i < fit + 3; ++i) svc->AddNetpkg(net::Bytes(body.begin(), body.end()), net::CMD(6));
  EXPECT_EQ(svc->link()->Count(), fit);
  EXPECT_EQ(Count("NetSvc: 16777216 bytes wait for dispatch; dropping frames"), 1);
  while (svc->link()->Take()) {
  }
  EXPECT_EQ(svc->link()->Count(), 0u);
  svc->AddNetpkg(net::Bytes{'{', '}'}, net::CMD(6));  // room again
  EXPECT_EQ(svc->link()->Count(), 1u);
}

TEST_F(Match, TokensAreRedactedInTheLog) {
  struct Case {
    const char* body;
    const char* logged;
  } cases[] = {
      {R"({"roomId":1,"token":"secret","msg":3})", R"({"roomId":1,"token":"***","msg":3})"},
      {R"({"Token":"secret","inner":{"token":"x"}})", R"({"Token":"***","inner":{"token":"***"}})"},
      {R"({"code":1,"data":"{\"token\":\"s\"}"})", R"({"code":1,"data":"{\"token\":\"***\"}"})"},
      {R"({"code":10020})", R"({"code":10020})"},
      {R"({"token":"secret", broken)", R"({"token":"***", broken)"},
      {R"({"token" : "se\"cret"})", R"({"token":"***"})"},
  };
  for (auto& c : cases) EXPECT_EQ(NetSvc::RedactTokens(c.body), c.logged) << c.body;

  Boot();
  capture->Clear();
  Send(4, R"({"roomId":1,"token":"the-secret","msg":120,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return !Dispatched().empty(); }));
  EXPECT_EQ(Dispatched()[0], R"({"roomId":1,"token":"***","msg":120,"cmd":4})");
  for (auto& t : capture->Texts()) EXPECT_EQ(t.find("the-secret"), std::string::npos) << t;
  // The relayed score reached the launcher's Lua game: 120 and the root's object.
  EXPECT_TRUE(capture->Contains("opponent score 120"));
  EXPECT_EQ(Text("MatchHud/P2Panel/Score"), "120");
}

TEST_F(Match, TheLoginWaitsForTheFirstConnectionAndLaterFramesAreDropped) {
  // Nothing listens at first: the first attempt fails.
  int port = 0;
  {
    Peer probe;
    port = probe.port();
  }
  Start(port);
  engine->scenes().LoadScene("Match");  // sends the login, which waits
  NetSvc* svc = root()->netSvc.Get();
  ASSERT_TRUE(logged.WaitUntil([&] { return Count("Error:") >= 1; }));
  svc->SendMsg(net::MyTools::Frame(9, R"({"n":1})"));  // no session: dropped, a second attempt
  EXPECT_EQ(Count("网络连接失败"), 1);
  ASSERT_TRUE(logged.WaitUntil([&] { return Count("Error:") >= 2; }));

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), std::uint16_t(port)));
  svc->SendMsg(net::MyTools::Frame(9, R"({"n":2})"));  // dropped too; its attempt connects
  EXPECT_EQ(Count("网络连接失败"), 2);
  asio::ip::tcp::socket s(io);
  acceptor.accept(s);
  auto first = ReadFrom(s);
  EXPECT_EQ(first.cmd, net::CMD::Login);
  // The login leaves in a completion queued by the one that published the session.
  ASSERT_NE(svc->client->session(), nullptr);
  svc->SendMsg(net::MyTools::Frame(9, R"({"n":3})"));
  auto next = ReadFrom(s);  // the login came once; the dropped frames never
  EXPECT_EQ(next.body, R"({"n":3})");
  EXPECT_FALSE(HasData(s));
}

TEST_F(Match, AReplacedConnectionIsClosedAndDeliversNothing) {
  Boot();
  NetSvc* svc = root()->netSvc.Get();
  svc->InitNet();
  auto second = peer.Accept();
  EXPECT_TRUE(net::test::ReadToEnd(*sock).empty());  // the first connection was closed
  net::RspOnlyCode r;
  r.code = 6;
  Send(100, r.ToJsonText(), &second);
  ASSERT_TRUE(FramesUntil([&] { return !Dispatched().empty(); }));
  Frames(3);
  EXPECT_EQ(Dispatched(), std::vector<std::string>{R"({"code":6,"msg":null,"data":null})"});
}

// The socket layer's four levels reach the application log with their prefix and severity; a
// level it does not know writes nothing.
TEST(NetSvcLink, TheSocketLevelsInTheApplicationLog) {
  struct Case {
    net::LogLevel level;
    const char* text;
    Severity severity;
  } cases[] = {
      {net::LogLevel::None, "Log:12:00:00 >> m", Severity::Info},
      {net::LogLevel::Warn, "warn:12:00:00 >> m", Severity::Warning},
      {net::LogLevel::Error, "Error:12:00:00 >> m", Severity::Error},
      {net::LogLevel::Info, "Info:12:00:00 >> m", Severity::Info},
  };
  Log log;
  LogCapture capture(log);
  NetSvcLink link;
  link.AttachLog(&log);
  for (const Case& c : cases) {
    capture.Clear();
    link.WriteSocketLog(c.level, "12:00:00 >> m");
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(lines[0].severity, c.severity) << c.text;
  }
  capture.Clear();
  for (int odd : {-1, 4, 7}) link.WriteSocketLog(static_cast<net::LogLevel>(odd), "12:00:00 >> m");
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(NetSvcLink::ForSocketLevel(static_cast<net::LogLevel>(4)));
  link.Detach();
  link.WriteSocketLog(net::LogLevel::Error, "after");
  EXPECT_TRUE(capture.Lines().empty()) << "a detached link writes nothing";
}
