// Matchmaking with the demo's real Match scene, a real Lua state and a loopback peer standing
// in for the match server: the own card, the wait, the opponent, the game root's panels and messages.
#include "MatchFixture.h"

using namespace mg;
using namespace mg::test;

TEST_F(Match, StartUpShowsTheOwnCardAndLogsIn) {
  Boot();
  // The match windows bind the root's live timer service.
  ASSERT_NE(TimerSvc::Instance.Get(), nullptr);
  EXPECT_EQ(&TimerSvc::Instance->entity(), &root()->entity());
  EXPECT_EQ(wnd()->timerSvc.Get(), nullptr);  // MatchWnd.Init takes only the network service
  // Every child of the root is inactive except the matchmaking window.
  for (Transform* c : root()->transform().children())
    EXPECT_EQ(c->entity().activeSelf(), c->entity().name() == "MatchWnd") << c->entity().name();
  EXPECT_EQ(Text("MatchWnd/Player1/Name"), GameRoot::UserInfo->userName);
  EXPECT_EQ(MatchSys::Instacne->roomID, -1);
  // The socket log reaches the application log with its level's prefix.
  bool connected = false;
  for (auto& t : capture->Texts())
    connected |= t.rfind("Log:", 0) == 0 && t.size() > 12 && t.substr(t.size() - 21) == "服务器连接成功";
  EXPECT_TRUE(connected);
  EXPECT_EQ(Count("Info:"), 1);  // "Client Start Success!" at Info
  capture->Clear();
  net::PETool::LogMsg("w", net::LogLevel::Warn);
  net::PETool::LogMsg("e", net::LogLevel::Error);
  net::PETool::LogMsg("odd", static_cast<net::LogLevel>(7));  // no prefix: not written
  auto lines = capture->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, Severity::Warning);
  EXPECT_TRUE(lines[0].text.rfind("warn:", 0) == 0 && lines[0].text.ends_with(" >> w")) << lines[0].text;
  EXPECT_EQ(lines[1].severity, Severity::Error);
  EXPECT_TRUE(lines[1].text.rfind("Error:", 0) == 0 && lines[1].text.ends_with(" >> e")) << lines[1].text;
  EXPECT_NE(std::find(kQVDebugTokens.begin(), kQVDebugTokens.end(), GameRoot::userToken), kQVDebugTokens.end());
}

TEST_F(Match, TheCounterShowsWholeSecondsAndTwoStartsSendTwoRequests) {
  Boot();
  SendCode(10020);
  ASSERT_TRUE(FramesUntil([&] { return wnd()->inMatch; }));
  EXPECT_EQ(Text("MatchWnd/Status/Counter"), "0S");
  EXPECT_EQ(Text("MatchWnd/Status"), "匹配中···");
  EXPECT_EQ(ReadFrom(*sock).cmd, net::CMD::ReqMatch);
  wnd()->waitTime = 0;
  Frames(10, 0.25);
  EXPECT_EQ(Text("MatchWnd/Status/Counter"), "2S");  // 2.5 s
  Frames(1, 0.25);
  EXPECT_EQ(Text("MatchWnd/Status/Counter"), "2S");  // 2.75 s
  Frames(1, 0.25);
  EXPECT_EQ(Text("MatchWnd/Status/Counter"), "3S");  // 3 s exactly

  SendCode(10020);  // a second start resets the wait and asks again
  ASSERT_TRUE(FramesUntil([&] { return wnd()->waitTimer == 0; }));
  EXPECT_EQ(Text("MatchWnd/Status/Counter"), "0S");
  auto again = ReadFrom(*sock);
  EXPECT_EQ(again.cmd, net::CMD::ReqMatch);
  EXPECT_EQ(net::ReqMatch::Parse(again.body).token, GameRoot::userToken);
}

TEST_F(Match, ASecondMatchRecordReplacesTheFirst) {
  Boot();
  net::RspMatch m;
  m.gender = 1;
  m.avatar = "http://127.0.0.1:1/none.png";
  m.roomId = 1;
  m.userName = "First";
  SendCode(10021, m.ToJsonText());
  m.roomId = 2;
  m.userName = "Second";
  SendCode(10021, m.ToJsonText());
  ASSERT_TRUE(FramesUntil([&] { return engine->scenes().Find("Pipsling") != nullptr; }));
  EXPECT_EQ(root()->playerInfo2.playerName, "Second");
  EXPECT_EQ(MatchSys::Instacne->roomID, 2);
  EXPECT_EQ(Text("MatchWnd/Player2/Name"), "Second");
}

TEST_F(Match, AScoreWithNoLoaderIsDroppedAndTheStartControlSendsAMatchRequest) {
  Boot();
  Frames(1);
  engine->Destroy(&engine->FindComponent<LoadController>()->entity());
  Frames(1);
  capture->Clear();
  root()->RspUpdateScore(12, 0);
  EXPECT_FALSE(capture->Contains("opponent score 12"));
  EXPECT_EQ(Count("NetSvc.ProcessMsg:"), 0);
  EXPECT_EQ(Text("MatchHud/P2Panel/Score"), "0");
  // MatchStart is there for the scene's controls.
  EXPECT_EQ(SendMessage(*engine, MatchSys::Instacne->entity(), "MatchStart"), 1);
  EXPECT_TRUE(wnd()->inMatch);
  EXPECT_EQ(ReadFrom(*sock).cmd, net::CMD::ReqMatch);
}

TEST_F(Match, AMatchShowsTheOpponentAndLoadsTheGame) {
  for (int gender : {1, 0, 2}) {
    SCOPED_TRACE(gender);
    Boot();
    net::RspMatch m;
    m.roomId = 42;
    m.gender = gender;
    m.userName = "Rival";
    m.avatar = "http://127.0.0.1:1/none.png";  // nothing answers: the card goes on without it
    SendCode(10021, m.ToJsonText());            // with no wait running
    ASSERT_TRUE(FramesUntil([&] { return root()->playerInfo2.playerName == "Rival"; }));
    EXPECT_TRUE(capture->Contains("收到的URL:http://127.0.0.1:1/none.png;NAME:Rival;roomID:42"));
    EXPECT_TRUE(capture->Contains("Velt URL获取头像失败:Couldn't connect to server") || Count("Velt URL获取头像失败:") >= 1);
    EXPECT_EQ(MatchSys::Instacne->roomID, 42);
    EXPECT_EQ(Text("MatchWnd/Status"), "匹配成功");
    EXPECT_EQ(Text("MatchWnd/Player2/Name"), "Rival");
    EXPECT_EQ(wnd()->entity().GetComponent<Animator>()->currentState(), "MatchSuccess");
    EXPECT_EQ(root()->playerInfo2.genderSprite, gender == 1 ? wnd()->manSprite : wnd()->womanSprite);
    ASSERT_TRUE(FramesUntil([&] { return engine->scenes().Find("Pipsling") != nullptr; }));
    // The Lua round starts in the game scene's state and fills both panels.
    ASSERT_TRUE(FramesUntil([&] { return root()->transform().Find("MatchHud")->entity().activeSelf(); }));
    EXPECT_FALSE(wnd()->entity().activeSelf());
    EXPECT_EQ(Text("MatchHud/P2Panel/Name"), "Rival");
    EXPECT_EQ(Text("MatchHud/P1Panel/Name"), GameRoot::UserInfo->userName);
    TearDown();
    SetUp();
  }
}

TEST_F(Match, PlayerPanelsTakeTheRightGenderMarksAndSkipMissingOnes) {
  Boot();
  MatchWnd* w = wnd();
  root()->transform().Find("MatchHud")->entity().SetActive(true);
  auto gender = [&](const char* panel) { return root()->transform().Find(std::string("MatchHud/") + panel + "/Gender")->entity().GetComponent<Image>()->sprite; };
  for (int g : {1, 0, 2}) {
    SCOPED_TRACE(g);
    GameRoot::UserInfo = QVUserInfo::DebugProfile(g == 1 ? 1 : g == 0 ? 0 : 3);
    root()->playerInfo2.genderSprite = w->manSprite;
    root()->InitPlayerInfoPanel("MatchHud/P1Panel", "MatchHud/P2Panel");
    EXPECT_EQ(gender("P1Panel"), g == 1 ? w->manSprite : w->womanSprite);
    EXPECT_EQ(gender("P2Panel"), w->manSprite);
  }
  auto set = [&](const char* panel, const char* text) {
    root()->transform().Find(std::string("MatchHud/") + panel + "/Name")->entity().GetComponent<TextLabel>()->SetText(text);
  };
  set("P1Panel", "old1");
  set("P2Panel", "old2");
  w->opponentNameTxt->SetText("Rival");
  root()->InitPlayerInfoPanel("NoSuchPanel", "MatchHud/P2Panel");
  EXPECT_EQ(Text("MatchHud/P1Panel/Name"), "old1");
  EXPECT_EQ(Text("MatchHud/P2Panel/Name"), "Rival");
  set("P2Panel", "old2");
  root()->InitPlayerInfoPanel("Nope1", "Nope2");
  EXPECT_EQ(Text("MatchHud/P1Panel/Name"), "old1");
  EXPECT_EQ(Text("MatchHud/P2Panel/Name"), "old2");
}

TEST_F(Match, QuittingBeforeAMatchSendsTheFixedGameOverWithRoomMinusOne) {
  Boot();
  root()->ReqUpdateScore(7, 3);
  auto score = ReadFrom(*sock);
  ASSERT_EQ(score.cmd, net::CMD::ReqSyncGameScore);
  EXPECT_EQ(score.body, R"({"roomId":-1,"token":")" + GameRoot::userToken + R"(","msg":7,"cmd":4})");
  engine->Quit();
  capture.reset();
  engine.reset();  // the service flushes the message before its thread stops
  auto over = ReadFrom(*sock);
  ASSERT_EQ(over.cmd, net::CMD::ReqGameOver);
  auto r = net::ReqGameOver::Parse(over.body);
  EXPECT_EQ(r.roomId, -1);
  EXPECT_EQ(r.winnerScore, 1065);
  EXPECT_EQ(r.loserScore, 996);
  EXPECT_EQ(r.token, GameRoot::userToken);
}

TEST_F(Match, ALostConnectionIsShownAndNothingIsWrittenIntoIt) {
  Boot();
  Matched(7);
  sock->close();
  ASSERT_TRUE(FramesUntil([&] { return Hint() == "网络连接失败"; }));
  root()->ReqUpdateScore(3, 0);
  root()->ReqUpdateScore(4, 0);
  Frames(2);
  EXPECT_EQ(CountAnywhere("SndMsgError"), 0);
  EXPECT_EQ(Count("网络连接失败"), 1);
  EXPECT_EQ(CountAnywhere("Client Start Success"), 1);  // no new connection mid-round
}

TEST_F(Match, BeforeAMatchTheWindowShowsFailuresAndTriesAgainWithGrowingWaits) {
  int port = 0;
  {
    Peer probe;
    port = probe.port();
  }
  Start(port);
  engine->scenes().LoadScene("Match");
  auto failures = [&] { return CountAnywhere("Error:"); };  // each attempt is refused with one line
  int failed = 0;
  for (double wait : {1.0, 2.0, 4.0}) {
    SCOPED_TRACE(wait);
    ++failed;
    ASSERT_TRUE(logged.WaitUntil([&] { return failures() >= failed; }));
    ASSERT_TRUE(FramesUntil([&] { return wnd()->retryIn() > 0; }));
    if (wait == 1.0) {
      EXPECT_EQ(Hint(), "网络连接失败");
    }
    EXPECT_EQ(Text("MatchWnd/Status"), "网络连接失败");
    // The wait began when the failure was handled, a few frames ago at most.
    double left = wnd()->retryIn();
    EXPECT_LE(left, wait);
    EXPECT_GT(left, wait - 0.25);
    Frames(int(left * 60) - 3);
    EXPECT_GT(wnd()->retryIn(), 0);  // still waiting
    Frames(6);
    EXPECT_FALSE(wnd()->retryIn() > 0 && wnd()->retryIn() < wait);  // the attempt has started
  }
  // The held login was never sent, and is not logged as if it had been.
  EXPECT_EQ(Count("msg.Length:"), 0);

  // The server is back: the next attempt logs in.
  ++failed;
  ASSERT_TRUE(logged.WaitUntil([&] { return failures() >= failed; }));
  ASSERT_TRUE(FramesUntil([&] { return wnd()->retryIn() > 0; }));
  EXPECT_LE(wnd()->retryIn(), 8);
  EXPECT_GT(wnd()->retryIn(), 8 - 0.25);
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), std::uint16_t(port)));
  Frames(int(8 * 60) + 5);
  asio::ip::tcp::socket s(io);
  acceptor.accept(s);
  auto first = ReadFrom(s);
  EXPECT_EQ(first.cmd, net::CMD::Login);
  EXPECT_EQ(net::ReqLogin::Parse(first.body).token, GameRoot::userToken);
  ASSERT_TRUE(logged.WaitUntil([&] { return Count("msg.Length:208") >= 1; }));
}
