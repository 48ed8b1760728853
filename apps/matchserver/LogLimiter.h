#pragma once
#include <chrono>

namespace mg::matchserver {

// A budget of log lines per time window, so one noisy client cannot flood the log: the first
// `burst` lines of a window pass, the next one is replaced by a notice, the rest are dropped.
class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { Write, WriteNotice, Drop };

  LogLimiter(int burst, Clock::duration window) : burst_(burst), window_(window) {}

  Verdict Next(Clock::time_point now);

 private:
  int burst_;
  Clock::duration window_;
  Clock::time_point start_{};
  int used_ = 0;
  bool started_ = false;
};

}  // namespace mg::matchserver
