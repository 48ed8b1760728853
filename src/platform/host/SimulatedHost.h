#pragma once
#include <string>

namespace mg {

class Engine;

// What the desktop host's simulated ad SDK answers.
enum class AdMode { Watched, Unfinished, Error, None };
bool ParseAdMode(const std::string& text, AdMode& out);

struct SimulatedHostOptions {
  AdMode ads = AdMode::Watched;
  bool hasToken = true;        // the statistics SDK's getHasToken
  int activityAfterFrames = 3; // the running Activity appears after this many frames
  double adDelaySeconds = 0.3; // real seconds before an ad answers, from a thread of its own
  std::string failOn;          // a registration ("initBanner", "initRewardAd", "initInterPage") that throws
};

// What the simulated SDKs throw, in both backends.
inline constexpr const char* kNoAdsError = "com.qv.veltadsdk.NoAdsException";

// The engine's Java player class and its static "currentActivity" field.
inline constexpr const char* kPlayerClass = "com.minigame.engine.PlayerActivity";

// Registers the host's Java classes with in-process stand-ins: the ad SDK, the statistics
// SDK and the link object. Used by the desktop host and the tests.
void InstallSimulatedHost(Engine& engine, const SimulatedHostOptions& options = {});

}  // namespace mg
