#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Fixture.h"
#include "ShopScenes.h"
#include "economy/LuckyDraw.h"
#include "economy/ShopManager.h"
#include "economy/TipsManager.h"
#include "platform/assets/Sprite.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg::test {

// The shop and the wheel in the menu scene, with sprites, sounds and a simulated ad SDK that
// answers at once. Boot waits until the ads are registered.
class MetaFixture : public ModuleFixture {
 protected:
  static constexpr const char* kFirstRecord =
      R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},"2":{"id":2,"isUnlock":false},)"
      R"("3":{"id":3,"isUnlock":false},"4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}})";

  // `before` runs on the new engine before the scene is built (settings, clock). A fresh boot
  // starts from empty settings; otherwise the data of the earlier run stays.
  void Boot(std::function<void(Engine&)> before = nullptr, AdMode ads = AdMode::Watched, bool fresh = true) {
    if (fresh) {
      capture.reset();
      engine.reset();
      fs::remove_all(root / "data");
      fs::create_directories(root / "data");
    }
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    for (const char* clip : {"Bg", "Click"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", SilentWav());
    int w = 1;
    for (const char* name : {"Dart/1", "Dart/2", "Dart/3", "Dart/4", "Dart/5", "Dart/6", "sel", "unsel"}) {
      Texture t;
      t.width = w++, t.height = 2;
      t.rgba.assign(size_t(t.width) * 2 * 4, 200);
      fs::create_directories((root / "game/Resources/Sprites/Dart"));
      WritePng(t, (root / "game/Resources/Sprites" / (std::string(name) + ".png")).string());
    }
    SimulatedHostOptions h;
    h.ads = ads;
    h.adDelaySeconds = 0;
    Start(h);
    {
      std::lock_guard lock(mu);
      trace.clear();
    }
    engine->SetTraceSink([this](const std::string& l) {
      std::lock_guard lock(mu);
      trace.push_back(l);
    });
    if (before) before(*engine);
    Build(ShopWheelScene());
    Seconds(1.2);  // the Activity, then the ad registrations 1 s later
  }
  int Traced(const std::string& line) {
    std::lock_guard lock(mu);
    return int(std::count(trace.begin(), trace.end(), line));
  }
  void ClearTrace() {
    std::lock_guard lock(mu);
    trace.clear();
  }
  // Lets the simulated ad SDK answer (its thread holds the main-thread queue's work token until
  // the answer is posted), then steps until the main thread has taken everything posted.
  void AwaitAd() {
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    MainThreadQueue& q = engine->mainThread();
    q.AwaitIdle(std::chrono::seconds(20));
    do Frames(1);
    while (q.Pending() > 0 && std::chrono::steady_clock::now() < guard);
  }
  // Steps frames until `done` holds or `limit` seconds of play pass; returns the seconds taken.
  double Until(const std::function<bool()>& done, double limit = 20) {
    double t = 0;
    while (!done() && t < limit) {
      Frames(1);
      t += 1.0 / 60;
    }
    return t;
  }
  Transform* At(const std::string& path) { return engine->Find("MiniGame")->transform().Find(path); }
  bool Active(const std::string& path) {
    Transform* t = At(path);
    return t && t->entity().activeInHierarchy();
  }
  Button* Btn(const std::string& path) { return At(path)->entity().GetComponent<Button>(); }
  std::string Text(const std::string& path) { return At(path)->entity().GetComponent<TextLabel>()->text(); }
  std::string Stored(const char* key) { return engine->settings().GetString(key, "<absent>"); }
  int Coins() { return MiniGameController::Instance->Coins(); }
  std::string Hint() {
    Entity* e = engine->Find("Tips/HintPanel/Text");
    return e ? e->GetComponent<TextLabel>()->text() : "";
  }

  std::mutex mu;
  std::vector<std::string> trace;
};

}  // namespace mg::test
