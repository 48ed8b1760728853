#pragma once
#include <memory>
#include <string>

#include "platform/host/HostBridge.h"
#include "platform/host/SimulatedHost.h"

namespace mg {

class Engine;
class JniRuntime;

// The host bridge's JNI backend: host objects are Java objects of a running VM, created by
// class name and called by method name. When it goes, the module's callback objects that Java
// still holds are released (calling them then does nothing).
class JniHost final : public HostBackend {
 public:
  explicit JniHost(std::shared_ptr<JniRuntime> runtime) : runtime_(std::move(runtime)) {}
  ~JniHost() override;
  std::shared_ptr<HostObject> New(const std::string& className) override;
  HostValue GetStatic(const std::string& className, const std::string& field) override;
  JniRuntime& runtime() { return *runtime_; }

 private:
  std::shared_ptr<JniRuntime> runtime_;
};

// Makes the engine's host the JVM's: the reference host SDK (java/) answers as the simulated
// host would with `options` (they become its "minigame.*" system properties), and the player's
// running Activity appears after options.activityAfterFrames frames.
void InstallJvmHost(Engine& engine, std::shared_ptr<JniRuntime> runtime, const SimulatedHostOptions& options = {});

}  // namespace mg
