/*
 * Gives system time, or a set start plus elapsed play seconds.
 */
#include "platform/core/LocalClock.h"

#include <cmath>

#include "platform/core/Time.h"

namespace mg {

DateTime LocalClock::Now() const {
  if (!start_) return DateTime::SystemNow();
  // The 1e-9 keeps 2.9999999999 from flooring to 2.
  return start_->AddSeconds(static_cast<long long>(std::floor(time_.unscaledTime - setAt_ + 1e-9)));
}

void LocalClock::Set(DateTime at) {
  start_ = at;
  setAt_ = time_.unscaledTime;
}

}  // namespace mg
