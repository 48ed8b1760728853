/*
 * Counts lines in a window that starts with the first line after the previous one ended; burst_ 2
 * gives Write, Write, WriteNotice, Drop.
 */
#include "LogLimiter.h"

namespace mg::matchserver {

LogLimiter::Verdict LogLimiter::Next(Clock::time_point now) {
  if (!started_ || now - start_ >= window_) {
    started_ = true;
    start_ = now;
    used_ = 0;
  }
  ++used_;
  if (used_ <= burst_) return Verdict::Write;
  return used_ == burst_ + 1 ? Verdict::WriteNotice : Verdict::Drop;
}

}  // namespace mg::matchserver
