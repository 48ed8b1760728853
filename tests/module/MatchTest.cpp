// The match mode with the demo's real Match scene, a real Lua state and a loopback peer standing
// in for the match server.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "../net/NetTestUtil.h"
#include "../support/TestClock.h"
#include "economy/TipsManager.h"
#include "match/GameOverWnd.h"
#include "match/MatchSys.h"
#include "match/MatchWnd.h"
#include "match/PEListener.h"
#include "match/WindowRoot.h"
#include "minigame/GameRoot.h"
#include "minigame/LoadController.h"
#include "platform/core/ComponentRegistry.h"
#include "module/ModuleComponents.h"
#include "net/NetSvc.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Animator.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"
#include "platform/render/Shaders.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"
#include "sdk/QVClient.h"
#include "sdk/QVDebugTokens.h"
#include "sdk/QVUserInfo.h"
#include "timer/TimerSvc.h"

using namespace mg;
namespace fs = std::filesystem;
using mg::net::test::Peer;


namespace {

const std::string kGame = std::string(MG_SOURCE_DIR) + "/games/pipsling";

// A frame read from the accepted client socket, or a failure after the generous deadline.
net::test::Frame ReadFrom(asio::ip::tcp::socket& s) {
  net::PEPkg pkg(false);
  auto end = std::chrono::steady_clock::now() + net::test::kWait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{s.native_handle(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) throw std::runtime_error("no frame from the client");
    auto missing = pkg.Missing();
    std::error_code ec;
    std::size_t n = s.read_some(asio::buffer(missing.data(), missing.size()), ec);
    if (ec) throw std::system_error(ec);
    if (pkg.Advance(n) == net::PEPkg::Step::Frame) {
      net::CMD cmd = pkg.rspType;
      net::Bytes body = pkg.TakeBody();
      return {cmd, std::string(body.begin(), body.end())};
    }
  }
}

bool HasData(asio::ip::tcp::socket& s) {
  pollfd p{s.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

class Match : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    data = fs::temp_directory_path() / ("mg-match-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(data);
    fs::create_directories(data);
  }
  void TearDown() override {
    capture.reset();
    engine.reset();
    fs::remove_all(data);
  }
  // The engine on the demo game, its match server at `port` on loopback.
  void Start(int port) {
    EngineOptions o;
    o.persistentDataPath = data.string();
    o.dataPath = kGame;
    o.localNow = DateTime::Parse(test::kTestNowText);
    o.launchArgs = {{"matchServerIP", "127.0.0.1"}, {"matchServerPort", std::to_string(port)}};
    engine = std::make_unique<Engine>(o);
    capture = std::make_unique<LogCapture>(engine->log());
    engine->log().AddSink([this](Severity, std::string_view) { logged.Notify(); });
    engine->resources().SetRoot(kGame + "/Resources");
    engine->scenes().AddSource(SceneFile::Folder(kGame + "/Scenes"));
    RegisterModuleComponents(*engine);
    InstallSimulatedHost(*engine);
  }
  // Starts the match scene and accepts its connection; the held login is the first frame.
  void Boot() {
    Start(peer.port());
    engine->scenes().LoadScene("Match");
    root()->netSvc->link()->SetQueuedHook([this] {
      ++queued;
      arrived.Notify();
    });
    sock = std::make_unique<asio::ip::tcp::socket>(peer.Accept());
    auto login = ReadFrom(*sock);
    ASSERT_EQ(login.cmd, net::CMD::Login);
    EXPECT_EQ(net::ReqLogin::Parse(login.body).token, GameRoot::userToken);
    // The login leaves in a completion queued by the one that published the session.
    ASSERT_NE(root()->netSvc->client->session(), nullptr);
  }
  void Frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) engine->Step(dt);
  }
  // Steps frames until `pred` holds. Before each frame it waits for what frames act on: every
  // frame the peer sent queued by the network thread, and the result of background work (an
  // avatar download) posted to the main thread once any is in flight. Frames never run ahead of
  // their input, and no frame waits without something on its way.
  bool FramesUntil(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + net::test::kWait;
    while (!pred()) {
      if (!arrived.WaitUntil([&] { return queued >= sent; }, end)) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !engine->mainThread().AwaitWork(left)) return false;
      Frames(1);
    }
    return true;
  }
  // A frame from the peer on `to` (the first connection by default).
  void Send(std::uint8_t cmd, const std::string& body, asio::ip::tcp::socket* to = nullptr) {
    net::test::WriteAll(to ? *to : *sock, net::MyTools::Frame(cmd, body));
    ++sent;
  }
  void SendCode(int code, std::optional<std::string> payload = std::nullopt) {
    net::RspOnlyCode r;
    r.code = code;
    r.data = std::move(payload);
    Send(100, r.ToJsonText());
  }
  GameRoot* root() { return GameRoot::Instance.Get(); }
  // A match into room `room`, up to the start of the Lua round.
  void Matched(int room) {
    net::RspMatch m;
    m.roomId = room;
    m.userName = "Rival";
    m.avatar = "http://127.0.0.1:1/none.png";
    SendCode(10021, m.ToJsonText());
    ASSERT_TRUE(FramesUntil([&] { return root()->transform().Find("MatchHud")->entity().activeSelf(); }));
  }
  GameOverWnd* Over() { return root()->gameOverWnd.Get(); }
  bool Shown() { return Over()->entity().activeSelf(); }
  std::string Hint() {
    TipsManager* t = TipsManager::Instance.Get();
    return t && t->TipsPanel->activeSelf() ? t->TipsTxt->text() : "";
  }
  int CountAnywhere(const std::string& needle) const {
    int n = 0;
    for (auto& t : capture->Texts()) n += t.find(needle) != std::string::npos;
    return n;
  }
  MatchWnd* wnd() { return MatchSys::Instacne->MatchWnd(); }
  std::string Text(const std::string& path) {
    Transform* t = root()->transform().Find(path);
    return t ? t->entity().GetComponent<TextLabel>()->text() : "<missing " + path + ">";
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (auto& t : capture->Texts()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> Dispatched() const {
    std::vector<std::string> out;
    for (auto& t : capture->Texts())
      if (t.rfind("服务器回复消息 内容:", 0) == 0) out.push_back(t.substr(std::string("服务器回复消息 内容:").size()));
    return out;
  }

  fs::path data;
  Peer peer;
  int sent = 0;                // frames the peer wrote
  std::atomic<int> queued{0};  // frames the network thread queued for dispatch
  net::test::Signal arrived;   // raised with each of those
  net::test::Signal logged;    // raised with each application log line
  std::unique_ptr<asio::ip::tcp::socket> sock;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<LogCapture> capture;
};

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

TEST_F(Match, TheResultWindowDecidesWinLossAndTie) {
  Boot();
  GameOverWnd* over = root()->gameOverWnd.Get();
  ASSERT_NE(over, nullptr);
  auto own = std::make_shared<Sprite>();
  auto theirs = std::make_shared<Sprite>();
  GameRoot::userHeadSprite = own;
  root()->playerInfo2.avatarSprite = theirs;
  root()->playerInfo2.playerName = "Rival";
  struct Row {
    int s1, s2;
    bool crown1, crown2;
    std::shared_ptr<Sprite> icon;
    std::shared_ptr<Material> m1, m2;
    bool ownHead;
  } rows[] = {
      {5, 2, true, false, over->winSprite, over->winerMaterial, over->loserMaterial, true},
      {0, 1, false, true, over->loseSprite, over->loserMaterial, over->winerMaterial, true},
      {3, 3, false, false, over->tieSprite, over->loserMaterial, over->loserMaterial, false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.s1) + ":" + std::to_string(r.s2));
    auto marker = std::make_shared<Sprite>();
    over->p1Panel->Find("Head")->entity().GetComponent<Image>()->sprite = marker;
    capture->Clear();
    root()->GameOver(r.s1, r.s2);
    EXPECT_TRUE(over->entity().activeSelf());
    EXPECT_EQ(over->score1->text(), std::to_string(r.s1));
    EXPECT_EQ(over->score2->text(), std::to_string(r.s2));
    EXPECT_EQ(over->reward1Text->text(), "0");
    EXPECT_EQ(over->reward2Text->text(), "0");
    EXPECT_EQ(over->crown1->enabled(), r.crown1);
    EXPECT_EQ(over->crown2->enabled(), r.crown2);
    EXPECT_TRUE(over->crown1->entity().activeSelf());
    EXPECT_EQ(over->winerIcon->sprite, r.icon);
    EXPECT_EQ(over->head1->material, r.m1);
    EXPECT_EQ(over->head2->material, r.m2);
    EXPECT_EQ(over->head1->sprite, r.ownHead ? own : marker);
    EXPECT_EQ(over->head2->sprite, theirs);
    EXPECT_EQ(over->name2->text(), "Rival");
    EXPECT_EQ(over->name1->text(), "You");  // the scene's text
    EXPECT_EQ(capture->Contains("GameOver,平局"), !r.ownHead);
  }
  Frames(1);
  // The active scene's roots went; the root and the launcher survive.
  EXPECT_NE(root(), nullptr);
  EXPECT_TRUE(over->entity().activeSelf());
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

// A component that counts its enable and disable notifications.
class Counting : public Component {
 public:
  int enables = 0, disables = 0;

 protected:
  void OnEnable() override { ++enables; }
  void OnDisable() override { ++disables; }
};

class CountingWnd : public WindowRoot {
 public:
  int inits = 0, clears = 0;
  void InitWnd() override {
    WindowRoot::InitWnd();
    ++inits;
  }
  void ClearWnd() override {
    WindowRoot::ClearWnd();
    ++clears;
  }
};

TEST_F(Match, TheWindowBaseTouchesOnlyWhatChanges) {
  Start(peer.port());
  Entity* e = engine->CreateEntity("Wnd");
  auto* w = e->AddComponent<CountingWnd>();
  Entity* child = engine->CreateEntity("Label", &e->transform());
  auto* counting = child->AddComponent<Counting>();
  auto* label = child->AddComponent<TextLabel>();
  Frames(1);
  int enables = counting->enables;
  w->SetActive(child, true);  // already active: no notification
  EXPECT_EQ(counting->enables, enables);
  EXPECT_EQ(counting->disables, 0);
  w->SetActive(&child->transform(), false);
  EXPECT_EQ(counting->disables, 1);
  w->SetActive(label, false);
  EXPECT_EQ(counting->disables, 1);
  w->SetActive(child, true);

  w->SetWndState(true);  // already open: the hook still runs
  w->SetWndState(true);
  EXPECT_EQ(w->inits, 2);
  EXPECT_EQ(w->netSvc.Get(), NetSvc::Instance.Get());
  EXPECT_EQ(w->timerSvc.Get(), TimerSvc::Instance.Get());
  w->SetWndState(false);
  EXPECT_FALSE(e->activeSelf());
  EXPECT_EQ(w->clears, 1);
  EXPECT_FALSE(w->netSvc);
  EXPECT_FALSE(w->timerSvc);
  w->SetWndState(true);
  EXPECT_TRUE(e->activeSelf());

  EXPECT_EQ(w->GetTrans(nullptr, "Label"), &child->transform());  // under the window itself
  EXPECT_EQ(w->GetTrans(&child->transform(), "Label"), nullptr);
  for (auto [num, text] : {std::pair{-5, "-5"}, std::pair{0, "0"}, std::pair{1234567, "1234567"}}) {
    w->SetText(label, num);
    EXPECT_EQ(label->text(), text);
    w->SetText(&child->transform(), std::string("t") + text);
    EXPECT_EQ(label->text(), std::string("t") + text);
  }

  std::vector<std::string> calls;
  w->OnClick(*child, [&](const std::any& a) { calls.push_back("first " + std::any_cast<std::string>(a)); }, std::string("x"));
  w->OnClick(*child, [&](const std::any& a) { calls.push_back("second " + std::any_cast<std::string>(a)); }, std::string("y"));
  EXPECT_EQ(child->GetComponents<PEListener>().size(), 1u);
  PointerEvent ev;
  child->GetComponent<PEListener>()->OnPointerClick(ev);
  EXPECT_EQ(calls, std::vector<std::string>{"second y"});

  Entity* other = engine->CreateEntity("Other");
  w->OnClickDown(*other, [&](const PointerEvent&) { calls.push_back("down"); });
  other->GetComponent<PEListener>()->OnPointerClick(ev);  // only a down callback: a click does nothing
  other->GetComponent<PEListener>()->OnPointerDown(ev);
  EXPECT_EQ(calls, (std::vector<std::string>{"second y", "down"}));
}

TEST(QVUser, TheDebugProfileIsSharedAndItsStatusReads) {
  EXPECT_EQ(QVUserInfo::FetchUserInfo(), QVUserInfo::FetchUserInfo());
  struct {
    int profile;
    bool logined, legal;
  } cases[] = {{0, true, true}, {1, true, true}, {2, false, false}, {3, true, true}};
  for (auto& c : cases) {
    auto u = QVUserInfo::DebugProfile(c.profile);
    EXPECT_EQ(u->isLogined(), c.logined) << c.profile;
    EXPECT_EQ(u->isLegal(), c.legal) << c.profile;
    EXPECT_EQ(u->map.at("trophyNum"), 1111);
    EXPECT_EQ(u->inviteCode.size(), 8u);
  }
  QVUserInfo two;
  two.status = 2;
  EXPECT_TRUE(two.isLogined());
  EXPECT_FALSE(two.isLegal());
  EXPECT_FALSE(QVUserInfo::UpdateUserInfo(nullptr));
  for (auto t : kQVDebugTokens) {
    EXPECT_EQ(t.size(), 172u);
    EXPECT_EQ(t.back(), '=');
    EXPECT_NE(t[170], '=');
  }
  std::string token = QVClient::Token();
  EXPECT_NE(std::find(kQVDebugTokens.begin(), kQVDebugTokens.end(), token), kQVDebugTokens.end());
}

}  // namespace

TEST_F(Match, TheOpponentLeavingEndsTheRoundAsAWinWithAHint) {
  Boot();
  Matched(7);
  Send(4, R"({"roomId":7,"msg":5,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "5"; }));
  root()->ReqUpdateScore(2, 0);  // behind, as the Lua game reports it
  SendCode(net::ReplyCode::kOpponentLeft);
  ASSERT_TRUE(FramesUntil([&] { return Shown(); }));
  EXPECT_EQ(Hint(), "the opponent left");
  EXPECT_EQ(Over()->score1->text(), "2");
  EXPECT_EQ(Over()->score2->text(), "5");
  EXPECT_TRUE(Over()->crown1->enabled());
  EXPECT_FALSE(Over()->crown2->enabled());
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->winSprite);
}

TEST_F(Match, TheResultWaitsForTheOpponentsFinalScore) {
  Boot();
  Matched(7);
  Send(4, R"({"roomId":7,"msg":4,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "4"; }));
  root()->GameOver(7, 4);  // the own round is over
  auto last = ReadFrom(*sock);
  EXPECT_EQ(last.cmd, net::CMD::ReqSyncGameScore);
  EXPECT_EQ(last.body, R"({"roomId":7,"token":")" + GameRoot::userToken + R"(","msg":7,"final":1,"cmd":4})");
  Frames(30);
  EXPECT_FALSE(Shown());
  // The opponent scored twice more before its round ended: its final score decides.
  Send(4, R"({"roomId":7,"msg":9,"final":1,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Shown(); }));
  EXPECT_EQ(Over()->score1->text(), "7");
  EXPECT_EQ(Over()->score2->text(), "9");
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->loseSprite);
}

// A server that knows no final mark relays the last score plainly: the window waits its bounded
// time and shows the last score heard.
TEST_F(Match, AgainstAServerWithoutFinalMarksTheResultComesAfterTheWait) {
  Boot();
  Matched(7);
  root()->GameOver(7, 0);
  ReadFrom(*sock);
  Send(4, R"({"roomId":7,"msg":4,"cmd":4})");  // the opponent's last, relayed without its mark
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "4" || Shown(); }));
  int wait = int(GameRoot::kFinalWaitSeconds * 60);
  Frames(wait - 20);
  EXPECT_FALSE(Shown());
  Frames(25);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Over()->score2->text(), "4");
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->winSprite);

  // Quitting after the round sends its real scores, the winner's first.
  engine->Quit();
  capture.reset();
  engine.reset();
  auto over = ReadFrom(*sock);
  ASSERT_EQ(over.cmd, net::CMD::ReqGameOver);
  auto r = net::ReqGameOver::Parse(over.body);
  EXPECT_EQ(r.roomId, 7);
  EXPECT_EQ(r.winnerScore, 7);
  EXPECT_EQ(r.loserScore, 4);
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
