/*
 * Receives ad results from the host by method name and turns them into game effects. Call copies
 * the first argument and posts the work to the main thread, where a finished reward video runs the
 * stored action and a failure shows a hint and logs. Interstitial ads have no effect beyond an
 * error log, and an unknown method name throws HostError.
 */
#include "sdk/RewardCallBack.h"

#include "economy/TipsManager.h"
#include "platform/core/Engine.h"

namespace mg {

// Completion runs whatever action is in this slot at that moment, while paid_ is kept per object.
std::function<void()> RewardCallBack::completeCallBack;

namespace {
void Hint(const char* text) {
  if (TipsManager* t = TipsManager::Instance.Get()) t->ShowHint(text, 1);
}
// A host call without arguments gives an empty string, which rewardAdShowComplete takes as not
// finished.
std::string Arg(const std::vector<HostValue>& args) { return args.empty() ? std::string() : args[0].AsString(); }
}  // namespace

RewardCallBack::RewardCallBack(Engine& engine, std::function<void()> action)
    : HostCallback("com.qv.veltadsdk.adlibrary.RewardAdCallBack"), engine_(engine) {
  completeCallBack = std::move(action);
}

HostValue RewardCallBack::Call(const std::string& method, const std::vector<HostValue>& args) {
  std::string a = Arg(args);
  // The queued work keeps this object alive until the main thread has handled the answer.
  auto self = std::static_pointer_cast<RewardCallBack>(shared_from_this());
  if (method == "rewardAdShowComplete")
    engine_.mainThread().Post([self, a] { self->rewardAdShowComplete(a); });
  else if (method == "rewardAdShowError")
    engine_.mainThread().Post([self, a] { self->rewardAdShowError(a); });
  else
    throw HostError("java.lang.AbstractMethodError: " + className() + "." + method);
  return {};
}

void RewardCallBack::rewardAdShowComplete(const std::string& Finish) {
  // Returns before paid_ is set, so a later "true" for the same request can still pay.
  if (Finish != "true") {
    Hint("Video not finished");
    engine_.log().Error("*********未成功播放完视频 /Video not finished**********");
    return;
  }
  // One request pays at most once, however often the host reports its completion.
  if (paid_) {
    engine_.log().Warning("rewardAdShowComplete: repeated completion of one video ignored");
    return;
  }
  // Set before the action runs, so a repeated completion is ignored even if the action throws.
  paid_ = true;
  if (completeCallBack) {
    // Runs a copy, because the action may request another ad and so replace the static slot while
    // it executes.
    auto action = completeCallBack;
    action();
  }
}

void RewardCallBack::rewardAdShowError(const std::string& Error) {
  Hint("no ads");
  engine_.log().Error("**********no  ads***********" + Error);
}

InterPageCallBack::InterPageCallBack(Engine& engine) : HostCallback("com.qv.veltadsdk.adlibrary.InterstitialAdCallBack"), engine_(engine) {}

HostValue InterPageCallBack::Call(const std::string& method, const std::vector<HostValue>& args) {
  std::string a = Arg(args);
  if (method == "interstitialAdShowComplete") return {};
  if (method == "interstitialAdShowError") {
    // Captures the engine rather than this, so the queued work does not depend on this object's
    // lifetime.
    Engine* e = &engine_;
    engine_.mainThread().Post([e, a] { e->log().Error("***********interstitialAdShowError*********" + a); });
    return {};
  }
  throw HostError("java.lang.AbstractMethodError: " + className() + "." + method);
}

}  // namespace mg
