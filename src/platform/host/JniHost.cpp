/*
 * Connects the engine's host bridge to a Java VM. JniHost forwards object creation and static
 * fields to the runtime, while InstallJvmHost passes the simulation options as Java system
 * properties, makes JniHost the backend and adds an entity that starts the player some frames
 * later.
 */
#include "platform/host/JniHost.h"

#include "platform/core/Engine.h"
#include "platform/host/JniRuntime.h"

namespace mg {

// Java may still hold proxies after the backend is gone; from here on they do nothing.
JniHost::~JniHost() { runtime_->callbacks().ReleaseAll(); }

std::shared_ptr<HostObject> JniHost::New(const std::string& className) { return runtime_->New(className); }

HostValue JniHost::GetStatic(const std::string& className, const std::string& field) { return runtime_->GetStatic(className, field); }

namespace {

const char* AdModeName(AdMode m) {
  switch (m) {
    case AdMode::Watched: return "watched";
    case AdMode::Unfinished: return "unfinished";
    case AdMode::Error: return "error";
    case AdMode::None: return "none";
  }
  return "watched";
}

// Starts the player's Activity a few frames in, like a player that is still starting.
class JvmActivityStarter final : public Component {
 public:
  int frames = 3;
  std::shared_ptr<JniRuntime> runtime;

 protected:
  void OnUpdate() override {
    // With 3, the first two updates leave 2 and 1 and the third starts the player; 0 or less
    // starts it on the first update.
    if (--frames > 0) return;
    runtime->CallStatic(kPlayerClass, "start", {});
    engine().Destroy(&entity());
  }
};

}  // namespace

void InstallJvmHost(Engine& engine, std::shared_ptr<JniRuntime> runtime, const SimulatedHostOptions& o) {
  auto property = [&](const char* key, const std::string& value) {
    runtime->CallStatic("java.lang.System", "setProperty", {HostValue(key), HostValue(value)});
  };
  property("minigame.ads", AdModeName(o.ads));
  property("minigame.hasToken", o.hasToken ? "true" : "false");
  // Whole milliseconds, the rest cut off: 1.5 seconds becomes "1500".
  property("minigame.adDelayMs", std::to_string(static_cast<long long>(o.adDelaySeconds * 1000)));
  property("minigame.failOn", o.failOn);
  runtime->CallStatic(kPlayerClass, "reset", {});
  engine.host().SetBackend(std::make_shared<JniHost>(runtime));
  Entity* e = engine.CreateEntity("[host]");
  engine.DontDestroyOnLoad(e);
  auto* starter = e->AddComponent<JvmActivityStarter>();
  starter->frames = o.activityAfterFrames;
  // Moved last, because `property` and the calls above use the same pointer.
  starter->runtime = std::move(runtime);
}

}  // namespace mg
