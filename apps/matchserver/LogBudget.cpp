/*
 * Allow and Flush both go through Roll under one lock, so whichever comes first after a window's
 * end resets it and reports its dropped lines.
 */
#include "LogBudget.h"

namespace mg::matchserver {

std::optional<std::string> LogBudget::Roll(Clock::time_point now) {
  if (started_ && now - start_ < window_) return std::nullopt;
  std::optional<std::string> summary;
  if (suppressed_ > 0) summary = std::to_string(suppressed_) + " lines suppressed";
  started_ = true;
  start_ = now;
  used_ = 0;
  suppressed_ = 0;
  byAddress_.clear();
  return summary;
}

bool LogBudget::Allow(const std::string& address, Clock::time_point now, std::optional<std::string>& summary) {
  std::lock_guard lock(m_);
  summary = Roll(now);
  int& mine = byAddress_[address];
  // A dropped line raises neither count: with perAddress_ 2, an address's third line leaves its
  // own count at 2.
  if (mine >= perAddress_ || used_ >= global_) {
    ++suppressed_;
    return false;
  }
  ++mine;
  ++used_;
  return true;
}

std::optional<std::string> LogBudget::Flush(Clock::time_point now) {
  std::lock_guard lock(m_);
  return Roll(now);
}

}  // namespace mg::matchserver
