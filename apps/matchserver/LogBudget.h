#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace mg::matchserver {

// Log lines about clients, budgeted per address and for the whole server over one window: a
// client that reconnects for every line (a new connection, a new per-connection budget each
// time) is held to its address's budget, and many addresses together to the global one. What
// is dropped is counted; once the window is over one line "N lines suppressed" says how many.
// Any thread.
class LogBudget {
 public:
  using Clock = std::chrono::steady_clock;

  LogBudget(int perAddress, int global, Clock::duration window)
      : perAddress_(perAddress), global_(global), window_(window) {}

  // True: the line may be written. At a window's end, `summary` receives the notice of the one
  // before, if it dropped lines.
  bool Allow(const std::string& address, Clock::time_point now, std::optional<std::string>& summary);
  // The notice of a window that has ended with lines dropped; called now and then.
  std::optional<std::string> Flush(Clock::time_point now);

 private:
  std::optional<std::string> Roll(Clock::time_point now);  // under m_

  int perAddress_, global_;
  Clock::duration window_;
  std::mutex m_;
  bool started_ = false;
  Clock::time_point start_{};
  int used_ = 0;
  long suppressed_ = 0;
  std::unordered_map<std::string, int> byAddress_;  // of this window only
};

}  // namespace mg::matchserver
