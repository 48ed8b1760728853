// The module's host-facing behaviour, once per host backend: the in-process C++ stand-ins and the
// reference Java SDK in a real VM. Both must give the same host calls, log lines and effects.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "Fixture.h"
#include "JvmTestSupport.h"
#include "Scenes.h"
#include "economy/TipsManager.h"
#include "minigame/LoadController.h"
#include "platform/assets/AssetBundleWriter.h"
#include "platform/host/JniHost.h"
#include "sdk/AndroidHelper.h"
#include "sdk/NewAdsManager.h"
#include "sdk/StatisticsIcon.h"

using namespace mg;
using namespace mg::test;

namespace {

enum class Backend { InProcess, Jvm };

// Each test runs once per backend. Expectations are written once for both, and only what can be
// read from Java alone is put behind jvm().
class HostFacing : public ModuleFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  bool jvm() const { return GetParam() == Backend::Jvm; }
  // Writes the game files before Start, then starts with the simulated host and swaps in the VM
  // one when the parameter asks for it. Both get the same options, so ad mode, token and failure
  // point mean the same to either backend. The trace sink comes last, so lines logged during Start
  // itself are not in `trace`.
  void Boot(AdMode mode = AdMode::Watched, bool token = true, const std::string& failOn = "") {
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    WriteGameFile("Resources/Music/Bg.wav", "RIFF");
    SimulatedHostOptions h;
    h.ads = mode;
    h.hasToken = token;
    h.adDelaySeconds = 0.01;
    h.failOn = failOn;
    Start(h);
    if (jvm()) InstallJvmHost(*engine, TestJvm(), h);
    engine->SetTraceSink([this](const std::string& l) {
      // Host answers come from other threads, which may log while the main thread reads the trace.
      std::lock_guard lock(mu);
      trace.push_back(l);
    });
  }
  void BootGame(AdMode mode = AdMode::Watched, bool token = true, const std::string& failOn = "") {
    Boot(mode, token, failOn);
    Build(MiniGameScene());
    Frames(1);
  }
  // Counts trace lines equal to the whole call, arguments included. A call with other arguments
  // counts as 0, so a test for absence must spell the line exactly.
  int Host(const std::string& call) {
    std::lock_guard lock(mu);
    return int(std::count(trace.begin(), trace.end(), "host> " + call));
  }
  // Steps frames until `done` holds; between frames it waits for a host thread's answer to
  // reach the main thread rather than letting play time run on. Five real seconds at most.
  template <class Pred>
  bool Until(Pred done) {
    // The limit is real time, not play time, because the answer comes from a thread that does not
    // follow the engine's clock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Gives up when the time is used up or nothing arrives within what is left of it. The
      // predicate is tested before each wait, so a condition that already holds steps no frame.
      if (left.count() <= 0 || !engine->mainThread().AwaitPending(1, left)) return false;
      Frames(1);
    }
    return true;
  }
  // After ad registration (1 s after the hand-over).
  void Registered() { Seconds(1.2); }
  // An empty string stands for no hint shown, also when the text object cannot be found. Waiting
  // for a non-empty hint therefore works before the panel exists.
  std::string Hint() {
    Entity* e = engine->Find("Tips/HintPanel/Text");
    return e ? e->GetComponent<TextLabel>()->text() : "";
  }
  // Reads a static field straight from the VM, past the module's own host. It tells something
  // about a test only under the Jvm backend.
  HostValue JavaStatic(const std::string& cls, const std::string& field) { return TestJvm()->GetStatic(cls, field); }

  // Guards `trace`.
  std::mutex mu;
  std::vector<std::string> trace;
};

const char* kSdk = "com.qv.veltadsdk.MainActivity";

// Follows the start-up through its stages: the SDK object is created, the context is set once the
// Activity is there, the SDKs are initialised, registrations follow 1 s later and the banner
// another 1 s after that. Checks for 0 calls stand just before a stage is due, so they catch a
// stage that runs early.
TEST_P(HostFacing, AdStartUpInLaunchOrder) {
  BootGame();
  EXPECT_TRUE(Logged("Umeng Start*****uMengId:key-123*****"));
  EXPECT_EQ(Host("analytics.start key-123 Google Play"), 1);
  EXPECT_EQ(Host(std::string("new ") + kSdk), 1);
  EXPECT_TRUE(Logged("Context = null")) << "the Activity comes a few frames later";
  Frames(5);
  EXPECT_TRUE(AndroidHelper::Ins->InitFinished);
  EXPECT_TRUE(Logged("Context != null=================PlayerActivity@desktop"));
  EXPECT_EQ(Host(std::string(kSdk) + ".setContext PlayerActivity@desktop false"), 1);
  EXPECT_TRUE(Logged("初始化广告"));
  EXPECT_EQ(Host(std::string(kSdk) + ".initAdMobSdk"), 1);
  EXPECT_EQ(Host(std::string(kSdk) + ".initFaceBookSdk"), 1);
  EXPECT_EQ(Host(std::string(kSdk) + ".initIronSourceSdk iron"), 1);
  EXPECT_EQ(Host(std::string(kSdk) + ".initBanner 0 b0"), 0) << "registrations wait 1 s";
  // Together with the frames already stepped this passes the 1 s wait for the registrations, but
  // not the banner's own wait.
  Seconds(1.05);
  for (const char* call : {".initBanner 0 b0", ".initBanner 1 b1", ".initRewardAd 0 r0", ".initRewardAd 1 r1", ".initRewardAd 6 iron",
                           ".initInterPage 0 i0", ".initInterPage 1 i1", ".initInterPage 6 iron"})
    EXPECT_EQ(Host(kSdk + std::string(call)), 1) << call;
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  EXPECT_TRUE(ads->AdmobVideoLoaded && ads->FaceBookVideoLoaded && ads->IronVideoLoaded);
  EXPECT_TRUE(ads->AdmobInterstitialLoaded && ads->FacebookInterstitialLoaded && ads->IronInterstitialLoaded);
  EXPECT_EQ(Host(std::string(kSdk) + ".showBanner"), 0);
  Seconds(1.05);
  EXPECT_EQ(Host(std::string(kSdk) + ".showBanner"), 1) << "the banner follows its registration by 1 s";
}

// The registrations run in the order banner, rewarded video, interstitial, and the first exception
// skips the rest. Where the throw happens thus decides what is left: at the banner nothing is, at
// the rewarded video only the banner.
TEST_P(HostFacing, ARegistrationThatThrowsEndsTheStartUp) {
  struct Case {
    AdMode mode;
    const char* failOn;
    const char* line;
    bool banner, video;
  } cases[] = {
      {AdMode::None, "", "InitBanner Error 初始化横幅广告出错:com.qv.veltadsdk.NoAdsException: no ad networks in this build", false, false},
      // A Java exception in the middle: the banner stays registered, nothing after the throw runs.
      {AdMode::Watched, "initRewardAd",
       "InitRewardAd Error 初始化视频广告出错:com.qv.veltadsdk.NoAdsException: initRewardAd refused by the host", true, false},
  };
  for (const Case& c : cases) {
    // Both cases share one fixture, so the first one's lines have to go before calls are counted
    // again.
    trace.clear();
    BootGame(c.mode, true, c.failOn);
    Seconds(1.3);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    NewAdsManager* ads = NewAdsManager::Instance.Get();
    EXPECT_FALSE(ads->AdmobVideoLoaded || ads->IronVideoLoaded || ads->FaceBookVideoLoaded) << c.line;
    EXPECT_FALSE(ads->AdmobInterstitialLoaded || ads->IronInterstitialLoaded || ads->FacebookInterstitialLoaded) << c.line;
    EXPECT_EQ(Host(std::string(kSdk) + ".initInterPage 0 i0"), 0) << c.line;
    // The refused call is the one for slot 0, so the rewarded video of slot 1 must not be tried
    // either.
    EXPECT_EQ(Host(std::string(kSdk) + ".initRewardAd 1 r1"), 0) << c.line;
    Seconds(1.1);
    // The banner is still shown if its own registration passed, even though a later one threw.
    EXPECT_EQ(Host(std::string(kSdk) + ".showBanner"), c.banner ? 1 : 0) << c.line;
    int paid = 0;
    ads->ShowRewardAd([&] { ++paid; });
    // With no video loaded the module answers by itself with this hint, and the host is not asked.
    // The upper case tells it apart from the "no ads" shown when the host reports an error.
    EXPECT_EQ(Hint(), "NO ADS");
    ads->ShowInterPageAd();
    EXPECT_EQ(Host(std::string(kSdk) + ".startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 0);
    EXPECT_EQ(Host(std::string(kSdk) + ".showInterPage com.qv.veltadsdk.adlibrary.InterstitialAdCallBack"), 0);
    EXPECT_EQ(paid, 0);
  }
}

TEST_P(HostFacing, RewardedVideoAnswers) {
  // A null line means the case has no log line to look for.
  struct Case {
    AdMode mode;
    int paid;
    const char* hint;
    const char* line;
  } cases[] = {
      {AdMode::Watched, 1, "", nullptr},
      {AdMode::Unfinished, 0, "Video not finished", "*********未成功播放完视频 /Video not finished**********"},
      {AdMode::Error, 0, "no ads", "**********no  ads***********simulated ad error"},
  };
  for (const Case& c : cases) {
    trace.clear();
    BootGame(c.mode);
    Registered();
    int paid = 0;
    std::thread::id main = std::this_thread::get_id(), ranOn;
    // Records the thread as well, since the host answers from a thread of its own and the reward
    // must not run there.
    NewAdsManager::Instance->ShowRewardAd([&] { ++paid, ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(Host(std::string(kSdk) + ".startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 1);
    EXPECT_EQ(paid, 0) << "the answer comes later, from the SDK's thread";
    // Either outcome ends the wait, a reward or a hint. An answer of the wrong kind then fails in
    // the checks below and not by running out of time.
    ASSERT_TRUE(Until([&] { return paid > 0 || !Hint().empty(); }));
    EXPECT_EQ(paid, c.paid);
    if (c.paid) {
      EXPECT_EQ(ranOn, main) << "the reward is paid on the main thread";
    }
    EXPECT_EQ(Hint(), c.hint);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    if (jvm()) {
      EXPECT_EQ(JavaStatic(kSdk, "lastAnswerThread").AsString(), "ad-sdk") << "answered from a Java thread";
    }
  }
}

TEST_P(HostFacing, OneVideoPaysOnceHoweverOftenTheHostReportsIt) {
  BootGame();
  Registered();
  int paid = 0;
  NewAdsManager::Instance->ShowRewardAd([&] { ++paid; });
  ASSERT_TRUE(Until([&] { return paid > 0; }));
  // Makes the host report the finished video a second time, without a new ShowRewardAd.
  engine->host().Call(*AndroidHelper::Ins->sDKJavaObject, "replayLastReward", {HostValue("true")});
  // Waits for the log line because `paid` is 1 already. Checking it at once would pass before the
  // second report had arrived.
  ASSERT_TRUE(Until([&] { return Logged("rewardAdShowComplete: repeated completion of one video ignored"); }));
  EXPECT_EQ(paid, 1);
}

// A recorded rewarded video replays with the same host calls and the reward paid at the same
// frame, with no host behind it: the recording answers for the in-process SDK and for the VM.
TEST_P(HostFacing, ARecordedRewardedVideoReplaysWithoutTheHost) {
  std::string file = (root / "video.rec").string();
  // One run of the same scenario, either recorded or replayed. Returns the frame at which the
  // reward was paid and the full trace, so that the two runs can be compared as a whole.
  auto play = [&](bool replay) {
    trace.clear();
    // -1 means not paid yet, which no frame number can be.
    long long paidAt = -1;
    if (replay) {
      Start(SimulatedHostOptions{});  // never asked: the replay answers from the recording
      engine->SetTraceSink([this](const std::string& l) {
        std::lock_guard lock(mu);
        trace.push_back(l);
      });
      // Started before the scene is built, so that the host calls made by the scene are already
      // answered from the file.
      engine->StartReplay(RunRecording::Read(file));
    } else {
      Boot();
      engine->StartRecording(file);
    }
    Build(MiniGameScene());
    Frames(1);
    Registered();
    NewAdsManager::Instance->ShowRewardAd([&] { paidAt = engine->time().frameCount; });
    if (replay) {
      while (paidAt < 0 && engine->time().frameCount < 600) Frames(1);
    } else {
      // Only the recording run has a host thread to wait for. The replay brings the answer at a
      // given frame, so that branch just steps frames, up to frame 600.
      EXPECT_TRUE(Until([&] { return paidAt >= 0; }));
    }
    Frames(2);
    // The recording must be finished before the second run reads the file.
    if (!replay) engine->recording().Finish();
    EXPECT_FALSE(engine->recording().diverged());
    std::lock_guard lock(mu);
    return std::make_pair(paidAt, trace);
  };
  // The order matters: the first run writes the file, and the game files too, which the replay run
  // does not write again.
  auto recorded = play(false);
  auto replayed = play(true);
  EXPECT_GT(recorded.first, 0);
  EXPECT_EQ(replayed.first, recorded.first) << "paid at the recorded frame";
  // Compares the whole trace, so a line that is missing, added or in another place fails the test.
  EXPECT_EQ(replayed.second, recorded.second);
}

TEST_P(HostFacing, Interstitials) {
  // In Error mode the answer to a shown page is an error, which leaves a log line to wait for.
  BootGame(AdMode::Error);
  NewAdsManager::Instance->ShowInterPageAd();
  EXPECT_TRUE(Logged("广告初始化失败******暂无广告")) << "before registration it only logs";
  Registered();
  NewAdsManager::Instance->ShowInterPageAd();
  EXPECT_EQ(Host(std::string(kSdk) + ".showInterPage com.qv.veltadsdk.adlibrary.InterstitialAdCallBack"), 1);
  ASSERT_TRUE(Until([&] { return Logged("***********interstitialAdShowError*********simulated ad error"); }));
}

TEST_P(HostFacing, StatisticsObjectIsCreatedAndInitialisedOnce) {
  BootGame();
  auto a = NewAdsManager::Instance->QuorvaneSdk();
  auto b = NewAdsManager::Instance->QuorvaneSdk();
  // The second call must return the object kept from the first, so the host sees one construction
  // and one init.
  EXPECT_EQ(a, b);
  EXPECT_EQ(Host("new com.quorvane.qvstatisticslib.LaunchActivity"), 1);
  EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.init pub-9 false"), 1);
}

TEST_P(HostFacing, StatisticsIconShowsOnlyWithAToken) {
  for (bool token : {true, false}) {
    BootGame(AdMode::Watched, token);
    Entity* e = engine->CreateEntity("Icon");
    Image* img = e->AddComponent<Image>();
    e->AddComponent<StatisticsIcon>();
    Frames(1);
    EXPECT_FALSE(img->enabled());
    // With the one frame before it this stays just under 2 s; the next 0.2 s goes past it.
    Seconds(1.9);
    EXPECT_FALSE(img->enabled()) << "hidden for the first 2 seconds";
    Seconds(0.2);
    // The token is asked for once per icon. This is why the trace is cleared at the end of each
    // round, or the second round would count 2.
    EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.getHasToken"), 1);
    EXPECT_EQ(img->enabled(), token);
    trace.clear();
  }
}

TEST_P(HostFacing, AWonLevelIsReported) {
  BootGame();
  MiniGameController::Instance->SetLevelStatistics(3);
  EXPECT_EQ(Host("com.quorvane.qvstatisticslib.LaunchActivity.updateLevel 3"), 1);
  // The trace only shows that the call was sent. The Java field shows that the value arrived.
  if (jvm()) {
    EXPECT_EQ(JavaStatic("com.quorvane.qvstatisticslib.LaunchActivity", "lastLevel").Text(), "3");
  }
}

TEST_P(HostFacing, AMissingLuaBundleIsReportedToTheHostLink) {
  // Boot without the game scene, because this test builds its own with the loader in it.
  Boot();
  Build(R"({"objects": [{"name": "Launcher", "components": [{"type": "LoadController"}, {"type": "NotUnload"}]}]})");
  Frames(1);
  std::string dir = (root / "launch").string() + "/";
  fs::create_directories(dir);
  AssetBundleWriter w;
  w.Add("Scenes/Game.json", R"({"objects": [{"name": "Level"}]})");
  w.Write(dir + "scene.bundle");
  // The config names lua.bundle, but only scene.bundle is written to the directory. That missing
  // file is the failure under test.
  std::ofstream(dir + "config.txt") << "1#scene.bundle\n2#Game\n3#lua.bundle\n4#Game\n";
  // The VM outlives a single test, so its static counter may already be above 0. The check at the
  // end is for one more than this.
  int before = jvm() ? std::stoi(JavaStatic("com.tamsk.lumenpane.velt.VeltLinkActivity", "failures").Text()) : 0;
  engine->FindComponent<LoadController>()->LoadConfigInfo(dir);
  // Background loads hold the clock; the load's other steps take frames.
  for (int i = 0; i < 600 && (i < 5 || engine->routines().Count() > 0); ++i) {
    ASSERT_TRUE(engine->mainThread().AwaitWork(std::chrono::seconds(20)));
    Frames(1);
  }
  EXPECT_NE(engine->Find("Level"), nullptr) << "the scene loads without its Lua bundle";
  EXPECT_TRUE(Logged("JavaObject.loadFail4:luaBundle==null"));
  EXPECT_EQ(Host("new com.tamsk.lumenpane.velt.VeltLinkActivity"), 1);
  EXPECT_EQ(Host("com.tamsk.lumenpane.velt.VeltLinkActivity.loadFail"), 1);
  if (jvm()) {
    EXPECT_EQ(std::stoi(JavaStatic("com.tamsk.lumenpane.velt.VeltLinkActivity", "failures").Text()), before + 1);
  }
}

// The generator gives readable names in place of 0 and 1, as in
// Backends/HostFacing.Interstitials/Jvm.
INSTANTIATE_TEST_SUITE_P(Backends, HostFacing, ::testing::Values(Backend::InProcess, Backend::Jvm),
                         [](const auto& param) { return param.param == Backend::Jvm ? std::string("Jvm") : std::string("InProcess"); });

}  // namespace
