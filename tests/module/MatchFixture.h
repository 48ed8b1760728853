#pragma once
// The demo's real Match scene, a real Lua state and a loopback peer standing in for the match
// server: the fixture of the match-mode tests.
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

namespace mg::test {

namespace fs = std::filesystem;
using mg::net::test::Peer;

inline const std::string kGame = std::string(MG_SOURCE_DIR) + "/games/pipsling";

// A frame read from the accepted client socket, or a failure after the generous deadline.
inline net::test::Frame ReadFrom(asio::ip::tcp::socket& s) {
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

inline bool HasData(asio::ip::tcp::socket& s) {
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

}  // namespace mg::test
