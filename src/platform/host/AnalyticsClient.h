#pragma once
#include <functional>
#include <string>

namespace mg {

// Client of the outside analytics service, started once per launch.
class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  virtual void Start(const std::string& appKey, const std::string& channelId) = 0;
  virtual void SetLogEnabled(bool on) = 0;
};

// Stands in for the service on the desktop and in tests: records what it was told, and traces.
class SimulatedAnalyticsClient final : public AnalyticsClient {
 public:
  explicit SimulatedAnalyticsClient(std::function<void(const std::string&)> trace = nullptr) : trace_(std::move(trace)) {}
  void Start(const std::string& appKey, const std::string& channelId) override {
    started = true, key = appKey, channel = channelId;
    if (trace_) trace_("host> analytics.start " + appKey + " " + channelId);
  }
  void SetLogEnabled(bool on) override { logging = on; }
  bool started = false, logging = false;
  std::string key, channel;

 private:
  std::function<void(const std::string&)> trace_;
};

}  // namespace mg
