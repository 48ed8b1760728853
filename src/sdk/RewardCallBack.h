#pragma once
#include <functional>
#include <memory>

#include "platform/host/HostBridge.h"

namespace mg {

class Engine;

// The host's answer to one rewarded video. Called on a host thread; its effects run on the
// main thread. Every new object takes the one class-wide action slot.
class RewardCallBack final : public HostCallback {
 public:
  RewardCallBack(Engine& engine, std::function<void()> action);
  HostValue Call(const std::string& method, const std::vector<HostValue>& args) override;

  static std::function<void()> completeCallBack;

 private:
  void rewardAdShowComplete(const std::string& Finish);
  void rewardAdShowError(const std::string& Error);
  Engine& engine_;
  bool paid_ = false;  // main thread only
};

class InterPageCallBack final : public HostCallback {
 public:
  explicit InterPageCallBack(Engine& engine);
  HostValue Call(const std::string& method, const std::vector<HostValue>& args) override;

 private:
  Engine& engine_;
};

}  // namespace mg
