// The ads manager's own rules; what it asks of the host runs against both host backends in
// tests/host/HostBackendsTest.cpp.
#include "Fixture.h"
#include "Scenes.h"
#include "economy/TipsManager.h"
#include "sdk/AndroidHelper.h"
#include "sdk/NewAdsManager.h"
#include "sdk/RewardCallBack.h"

using namespace mg;
using namespace mg::test;

namespace {
// Plays the ads manager against a simulated host and checks what reaches the host, the hint panel,
// the log and the reward callback. Boot has to come first: it writes the game files, starts the
// engine with the chosen ad mode and builds the scene. From then on trace lines are collected in a
// shared list, in which Host counts the calls made to the host. Frames and Seconds move the game's
// time, which lets a test get past the start-up work before it acts.
class Ads : public ModuleFixture {
 protected:
  void Boot(AdMode mode = AdMode::Watched, bool token = true) {
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    WriteGameFile("Resources/Music/Bg.wav", "RIFF");
    SimulatedHostOptions h;
    h.ads = mode;
    h.hasToken = token;
    h.adDelaySeconds = 0.01;
    Start(h);
    // Set after Start, which provides the engine, and before Build, so that host calls made while
    // the scene comes up are recorded too. The lock allows lines to arrive from another thread.
    engine->SetTraceSink([this](const std::string& l) {
      std::lock_guard lock(mu);
      trace.push_back(l);
    });
    Build(MiniGameScene());
    Frames(1);
  }
  int Host(const std::string& call) {
    std::lock_guard lock(mu);
    // Whole lines are compared, so arguments belong in `call`: "updateLevel 3" is not counted when
    // only "updateLevel" is asked for.
    return int(std::count(trace.begin(), trace.end(), "host> " + call));
  }
  std::string Hint() {
    Entity* e = engine->Find("Tips/HintPanel/Text");
    return e ? e->GetComponent<TextLabel>()->text() : "";
  }
  std::mutex mu;
  std::vector<std::string> trace;
};
}  // namespace

TEST_F(Ads, RewardBeforeRegistrationSaysNoAdsAndPaysNothing) {
  Boot();
  int paid = 0;
  NewAdsManager::Instance->ShowRewardAd([&] { ++paid; });
  EXPECT_EQ(Hint(), "NO ADS");
  EXPECT_TRUE(Logged("广告初始化失败******暂无广告"));
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 0);
  Frames(2);
  EXPECT_EQ(paid, 0) << "nothing was asked of the host, so nothing can answer";
}

TEST_F(Ads, ARepeatedCompletionOfOneVideoIsIgnored) {
  Boot();
  Seconds(1.2);
  int paid = 0;
  auto cb = std::make_shared<RewardCallBack>(*engine, [&] { ++paid; });
  cb->Call("rewardAdShowComplete", {HostValue("true")});
  cb->Call("rewardAdShowComplete", {HostValue("true")});
  Frames(1);
  EXPECT_EQ(paid, 1);
  EXPECT_TRUE(Logged("rewardAdShowComplete: repeated completion of one video ignored"));
}

TEST_F(Ads, AnythingButExactlyTrueIsNotFinished) {
  for (const char* answer : {"false", "True", "", "TRUE"}) {
    // Every answer gets a new game, so a hint shown for the previous one cannot satisfy the check.
    Boot();
    Seconds(1.2);
    int paid = 0;
    auto cb = std::make_shared<RewardCallBack>(*engine, [&] { ++paid; });
    cb->Call("rewardAdShowComplete", {HostValue(answer)});
    Frames(1);
    EXPECT_EQ(paid, 0) << answer;
    EXPECT_EQ(Hint(), "Video not finished") << answer;
    EXPECT_TRUE(Logged("*********未成功播放完视频 /Video not finished**********"));
  }
}

TEST_F(Ads, LevelStatisticsOpenTheWindowAndReportTheLevel) {
  Boot();
  MiniGameController::Instance->SetLevelStatistics(3);
  EXPECT_TRUE(MiniGameController::ShowWin);
  EXPECT_TRUE(Logged("Debug.log:Lua Call levelStatistics"));
  EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 3"), 1);
  Seconds(2);
  int coins = MiniGameController::Instance->Coins();
  // The amount is not fixed, only its range: 4 and 11 both pass.
  EXPECT_GE(coins, 4);
  EXPECT_LE(coins, 11);
}

// Scene controls reach ShowBanner(float) and hideBanner by name, as a button's onClick does.
TEST_F(Ads, SceneControlsShowAndHideTheBanner) {
  Boot();
  Seconds(2.2);  // registrations and the first banner are done
  // Start-up shows banners of its own, so the checks below compare with this count and not with
  // zero.
  int shown = Host("com.qv.veltadsdk.MainActivity.showBanner");
  Entity* ads = engine->Find("Ads");
  ASSERT_EQ(SendMessage(*engine, *ads, "ShowBanner", Json(0.5)), 1);
  // The argument is a delay of 0.5 s: nothing may happen after 0.4 s, and one more call must have
  // been made after 0.6 s.
  Seconds(0.4);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.showBanner"), shown);
  Seconds(0.2);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.showBanner"), shown + 1);
  EXPECT_EQ(SendMessage(*engine, *ads, "hideBanner"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.hiddenBanner"), 1);
  // Text that is no number is refused with an exception instead of being passed on as a delay of
  // zero.
  EXPECT_THROW(SendMessage(*engine, *ads, "ShowBanner", Json("soon")), FieldError);
}
