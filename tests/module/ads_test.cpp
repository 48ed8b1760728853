/*
 * Runs the advertising and statistics objects against a simulated host whose answers come from a
 * thread of its own. Boot picks the outcome of the advertisements, and a trace sink records the
 * calls that reach the host. After a request a test must call AwaitAnswer, which gives the host
 * real time to reply and then runs frames so that the main thread takes the reply. Registrations
 * are spread over simulated seconds, so a test that needs a loaded advertisement first advances
 * past them.
 */
#include <chrono>
#include <thread>

#include "Fixture.h"
#include "Scenes.h"
#include "economy/TipsManager.h"
#include "sdk/AndroidHelper.h"
#include "sdk/NewAdsManager.h"
#include "sdk/RewardCallBack.h"
#include "sdk/StatisticsIcon.h"

using namespace mg;
using namespace mg::test;

namespace {
class Ads : public ModuleFixture {
 protected:
  void Boot(AdMode mode = AdMode::Watched, bool token = true) {
    // The script and the music are written before the engine starts, so that the scene finds them
    // when it loads.
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    WriteGameFile("Resources/Music/Bg.wav", "RIFF");
    SimulatedHostOptions h;
    h.ads = mode;
    h.hasToken = token;
    // A real delay, kept well below the 60 ms that AwaitAnswer sleeps.
    h.adDelaySeconds = 0.01;
    Start(h);
    // Installed before the scene is built, so the calls made while its objects start are recorded
    // too. The lock is needed because lines can arrive from the host's thread.
    engine->SetTraceSink([this](const std::string& l) {
      std::lock_guard lock(mu);
      trace.push_back(l);
    });
    Build(MiniGameScene());
    Frames(1);
  }
  // Compares the complete line with its arguments, so a call with another argument is not counted.
  int Host(const std::string& call) {
    std::lock_guard lock(mu);
    return int(std::count(trace.begin(), trace.end(), "host> " + call));
  }
  // Lets the simulated SDK's thread answer, then lets the main thread take the answer.
  void AwaitAnswer() {
    // Simulated time does not move the host's thread, hence a real sleep. It has to come before
    // the frames, or they would find no answer to take.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Frames(2);
  }
  std::string Hint() {
    Entity* e = engine->Find("Tips/HintPanel/Text");
    // A hint that has not been created reads as empty text, which fails a comparison and does not
    // dereference null.
    return e ? e->GetComponent<TextLabel>()->text() : "";
  }
  std::mutex mu;
  std::vector<std::string> trace;
};
}  // namespace

TEST_F(Ads, NormalLaunchOrder) {
  Boot();
  EXPECT_TRUE(Logged("Umeng Start*****uMengId:key-123*****"));
  EXPECT_TRUE(Host("analytics.start key-123 Google Play"));
  EXPECT_TRUE(Logged("Context = null")) << "the Activity comes a few frames later";
  Frames(5);
  EXPECT_TRUE(AndroidHelper::Ins->InitFinished);
  EXPECT_TRUE(Logged("初始化广告"));
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initAdMobSdk"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initIronSourceSdk iron"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initBanner 0 b0"), 0) << "registrations wait 1 s";
  // Slightly more than the 1 s wait, so that rounding of the frame time cannot leave the
  // registrations just short.
  Seconds(1.05);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initBanner 0 b0"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initRewardAd 6 iron"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initInterPage 1 i1"), 1);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.showBanner"), 0);
  Seconds(1.05);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.showBanner"), 1) << "the banner follows its registration by 1 s";
}

TEST_F(Ads, RewardBeforeRegistrationSaysNoAdsAndPaysNothing) {
  Boot();
  int paid = 0;
  // No time has passed since the boot, so nothing is registered yet and the request ends without
  // reaching the host.
  NewAdsManager::Instance->ShowRewardAd([&] { ++paid; });
  EXPECT_EQ(Hint(), "NO ADS");
  EXPECT_TRUE(Logged("广告初始化失败******暂无广告"));
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 0);
  AwaitAnswer();
  EXPECT_EQ(paid, 0);
}

TEST_F(Ads, WatchedVideoPaysOnceOnTheMainThread) {
  Boot();
  Seconds(1.2);
  int paid = 0;
  std::thread::id main = std::this_thread::get_id(), ranOn;
  // The callback notes its thread, so the test can tell a payment made by a frame from one made
  // directly on the host's thread.
  NewAdsManager::Instance->ShowRewardAd([&] { ++paid, ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(paid, 0);
  AwaitAnswer();
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(ranOn, main);
}

TEST_F(Ads, ARepeatedCompletionOfOneVideoIsIgnored) {
  Boot();
  Seconds(1.2);
  int paid = 0;
  auto cb = std::make_shared<RewardCallBack>(*engine, [&] { ++paid; });
  // Both completions arrive before a frame runs, so the guard has to hold even when the first one
  // has not paid yet.
  cb->Call("rewardAdShowComplete", {HostValue("true")});
  cb->Call("rewardAdShowComplete", {HostValue("true")});
  Frames(1);
  EXPECT_EQ(paid, 1);
  EXPECT_TRUE(Logged("rewardAdShowComplete: repeated completion of one video ignored"));
}

TEST_F(Ads, AnythingButExactlyTrueIsNotFinished) {
  // The answer is text and is compared exactly, so another capitalisation or an empty answer
  // counts as unfinished.
  for (const char* answer : {"false", "True", "", "TRUE"}) {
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

TEST_F(Ads, AdErrorsShowNoAds) {
  Boot(AdMode::Error);
  Seconds(1.2);
  int paid = 0;
  NewAdsManager::Instance->ShowRewardAd([&] { ++paid; });
  AwaitAnswer();
  EXPECT_EQ(paid, 0);
  EXPECT_EQ(Hint(), "no ads");
  EXPECT_TRUE(Logged("**********no  ads***********simulated ad error"));
  Seconds(2);
  NewAdsManager::Instance->ShowInterPageAd();
  AwaitAnswer();
  EXPECT_TRUE(Logged("***********interstitialAdShowError*********simulated ad error"));
}

TEST_F(Ads, AFailedBannerRegistrationStopsTheLaterOnes) {
  Boot(AdMode::None);
  Seconds(2.5);
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  bool anyLogged = false;
  // Only the beginning is compared, because the text of the error follows it.
  for (auto& l : capture->Texts()) anyLogged |= l.rfind("InitBanner Error 初始化横幅广告出错:", 0) == 0;
  EXPECT_TRUE(anyLogged);
  // The failed banner comes first in the sequence, so no video or interstitial may be marked as
  // loaded afterwards.
  EXPECT_FALSE(ads->AdmobVideoLoaded || ads->IronVideoLoaded || ads->FaceBookVideoLoaded);
  EXPECT_FALSE(ads->AdmobInterstitialLoaded || ads->IronInterstitialLoaded || ads->FacebookInterstitialLoaded);
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.initRewardAd 0 r0"), 0);
  ads->ShowInterPageAd();
  EXPECT_EQ(Host("com.qv.veltadsdk.MainActivity.showInterPage com.qv.veltadsdk.adlibrary.InterstitialAdCallBack"), 0);
}

TEST_F(Ads, StatisticsObjectIsCreatedAndInitialisedOnce) {
  Boot();
  auto a = NewAdsManager::Instance->QuorvaneSdk();
  auto b = NewAdsManager::Instance->QuorvaneSdk();
  EXPECT_EQ(a, b);
  // Two requests led to one init call, so the object is kept after the first.
  EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.init pub-9 false"), 1);
}

TEST_F(Ads, StatisticsIconShowsOnlyWithAToken) {
  for (bool token : {true, false}) {
    Boot(AdMode::Watched, token);
    Entity* e = engine->CreateEntity("Icon");
    Image* img = e->AddComponent<Image>();
    e->AddComponent<StatisticsIcon>();
    Frames(1);
    // The image starts hidden and does not take taps, with or without a token.
    EXPECT_FALSE(img->enabled());
    EXPECT_FALSE(img->raycastTarget);
    Seconds(1.9);
    EXPECT_FALSE(img->enabled()) << "hidden for the first 2 seconds";
    // Together with the 1.9 s this passes the 2 s mark, where the token decides whether the icon
    // appears.
    Seconds(0.2);
    EXPECT_EQ(img->enabled(), token);
  }
}

TEST_F(Ads, LevelStatisticsOpenTheWindowAndReportTheLevel) {
  Boot();
  MiniGameController::Instance->SetLevelStatistics(3);
  EXPECT_TRUE(MiniGameController::ShowWin);
  EXPECT_TRUE(Logged("Debug.log:Lua Call levelStatistics"));
  EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 3"), 1);
  // Gives the reward time to be credited. The amount varies, so a range with both ends included is
  // checked.
  Seconds(2);
  int coins = MiniGameController::Instance->Coins();
  EXPECT_GE(coins, 4);
  EXPECT_LE(coins, 11);
}
