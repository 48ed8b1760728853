/*
 * Answers the module's host calls with C++ objects registered under Java class names, so no Java
 * VM is involved. InstallSimulatedHost registers the factories and creates an entity whose
 * component publishes the player's Activity some frames later. Starting an ad launches a thread
 * that sleeps for the set delay and then calls the module's callback on that thread, with the
 * outcome chosen by the options.
 */
#include "platform/host/SimulatedHost.h"

#include <chrono>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"

namespace mg {

// The match is case-sensitive. An unknown text returns false and leaves `out` as it was, so a
// default set by the caller survives.
bool ParseAdMode(const std::string& t, AdMode& out) {
  if (t == "watched") out = AdMode::Watched;
  else if (t == "unfinished") out = AdMode::Unfinished;
  else if (t == "error") out = AdMode::Error;
  else if (t == "none") out = AdMode::None;
  else return false;
  return true;
}

namespace {

// Has no callable methods: every call throws, and the object serves as a non-null value to hold
// and print.
class Activity final : public HostObject {
 public:
  Activity() : HostObject(kPlayerClass) {}
  HostValue Call(const std::string& m, const std::vector<HostValue>&) override { throw HostError("java.lang.NoSuchMethodError", className() + "." + m); }
  std::string Text() const override { return "PlayerActivity@desktop"; }
};

// Answers ads after a delay from threads of its own, as a real SDK may; joins them when it goes.
class AdSdk final : public HostObject {
 public:
  AdSdk(SimulatedHostOptions o, MainThreadQueue& queue) : HostObject("com.qv.veltadsdk.MainActivity"), o_(o), queue_(queue) {}
  ~AdSdk() override {
    // Waits for answers still on their way: with a delay of 2 seconds, dropping the object right
    // after starting an ad blocks for about that long.
    for (auto& t : threads_) t.join();
  }
  HostValue Call(const std::string& m, const std::vector<HostValue>& args) override {
    if (m == "setContext" || m == "showBanner" || m == "hiddenBanner" || m == "initAdMobSdk" || m == "initFaceBookSdk" ||
        m == "initIronSourceSdk")
      return {};
    if (m == "initBanner" || m == "initRewardAd" || m == "initInterPage") {
      if (o_.ads == AdMode::None) throw HostError(kNoAdsError, "no ad networks in this build");
      // Refuses a single init call: with failOn set to initRewardAd, initBanner still succeeds.
      if (o_.failOn == m) throw HostError(kNoAdsError, m + " refused by the host");
      return {};
    }
    if (m == "replayLastReward") {
      // Answers the latest reward callback once more (a host that reports twice).
      std::string finish = args.empty() ? "" : args[0].AsString();
      // Does nothing before the first reward ad. The repeat comes at once, without the ad delay,
      // and carries the text passed in, not the earlier result.
      if (auto cb = lastReward_)
        threads_.emplace_back([cb, finish] { cb->Call("rewardAdShowComplete", {HostValue(finish)}); });
      return {};
    }
    if (m == "startRewardAd" || m == "showInterPage") {
      auto cb = args.empty() ? nullptr : args[0].AsObject();
      if (!cb) throw HostError("java.lang.NullPointerException: callback");
      bool reward = m == "startRewardAd";
      if (reward) lastReward_ = cb;
      // Copied, like the callback, so that the thread does not touch this object's members.
      AdMode mode = o_.ads;
      double delay = o_.adDelaySeconds;
      // Held until the answer is posted: a headless run waits for it instead of racing on.
      std::shared_ptr<void> work = queue_.Work();
      threads_.emplace_back([cb, reward, mode, delay, work]() mutable {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        // Only Error reports a failure. A reward ad passes "true" for Watched and "false" for the
        // other modes, while an interstitial completes without saying how it ended.
        if (mode == AdMode::Error)
          cb->Call(reward ? "rewardAdShowError" : "interstitialAdShowError", {HostValue("simulated ad error")});
        else if (reward)
          cb->Call("rewardAdShowComplete", {HostValue(mode == AdMode::Watched ? "true" : "false")});
        else
          cb->Call("interstitialAdShowComplete", {});
        work.reset();
      });
      return {};
    }
    throw HostError("java.lang.NoSuchMethodError: " + className() + "." + m);
  }

 private:
  SimulatedHostOptions o_;
  MainThreadQueue& queue_;
  std::vector<std::thread> threads_;
  std::shared_ptr<HostObject> lastReward_;
};

class Statistics final : public HostObject {
 public:
  explicit Statistics(bool token) : HostObject("com.quorvane.qvstatisticslib.LaunchActivity"), token_(token) {}
  HostValue Call(const std::string& m, const std::vector<HostValue>&) override {
    if (m == "init" || m == "updateLevel" || m == "updateLuckWheel") return {};
    if (m == "getHasToken") return HostValue(token_);
    throw HostError("java.lang.NoSuchMethodError: " + className() + "." + m);
  }

 private:
  bool token_;
};

class Link final : public HostObject {
 public:
  Link() : HostObject("com.tamsk.lumenpane.velt.VeltLinkActivity") {}
  HostValue Call(const std::string& m, const std::vector<HostValue>&) override {
    if (m == "loadFail") return {};
    throw HostError("java.lang.NoSuchMethodError: " + className() + "." + m);
  }
};

// Publishes the running Activity a few frames after start, like a player that is still starting.
class ActivityPublisher final : public Component {
 public:
  int frames = 3;

 protected:
  void OnUpdate() override {
    // With 3, the first two updates count down to 2 and 1 and the third publishes; 1 or less
    // publishes on the first update.
    if (--frames > 0) return;
    engine().host().SetStatic(kPlayerClass, "currentActivity", HostValue(std::make_shared<Activity>()));
    // The work is done once; further updates would publish a new Activity each time.
    engine().Destroy(&entity());
  }
};

}  // namespace

void InstallSimulatedHost(Engine& engine, const SimulatedHostOptions& o) {
  HostBridge& host = engine.host();
  MainThreadQueue* queue = &engine.mainThread();
  // The factory may run after `o` is gone, so it holds a copy of the options. The queue is held by
  // pointer and has to outlive the factory and the objects it makes.
  host.RegisterClass("com.qv.veltadsdk.MainActivity", [o, queue] { return std::make_shared<AdSdk>(o, *queue); });
  host.RegisterClass("com.quorvane.qvstatisticslib.LaunchActivity", [o] { return std::make_shared<Statistics>(o.hasToken); });
  host.RegisterClass("com.tamsk.lumenpane.velt.VeltLinkActivity", [] { return std::make_shared<Link>(); });
  // Empty until ActivityPublisher replaces it.
  host.SetStatic(kPlayerClass, "currentActivity", HostValue());
  Entity* e = engine.CreateEntity("[host]");
  engine.DontDestroyOnLoad(e);
  e->AddComponent<ActivityPublisher>()->frames = o.activityAfterFrames;
}

}  // namespace mg
