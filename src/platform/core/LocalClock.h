#pragma once
#include <optional>

#include "platform/core/DateTime.h"

namespace mg {

struct Time;

// The local date-time the module reads (day changes, stored dates). By default the system's
// local time; tests and `play --now` set a start moment, from which it runs on with play time
// so a scripted run sees the same dates on every machine.
class LocalClock {
 public:
  explicit LocalClock(const Time& time) : time_(time) {}
  DateTime Now() const;
  // From now on Now() is `at` plus the unscaled play time passed since this call.
  void Set(DateTime at);
  // Back to the system's local time.
  void UseSystem() { start_.reset(); }
  bool IsSet() const { return start_.has_value(); }

 private:
  const Time& time_;
  std::optional<DateTime> start_;
  double setAt_ = 0;
};

}  // namespace mg
