#pragma once
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace mg {

// A local (wall-clock) date and time to the second, proleptic Gregorian, years 1 to 9999.
class DateTime {
 public:
  DateTime() = default;  // the minimum value, 0001-01-01 00:00:00
  static DateTime Min() { return {}; }
  static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  // Local time of the system clock now.
  static DateTime SystemNow();
  // "YYYY-MM-DD HH:MM:SS"; nothing else is accepted (no trailing text, no out-of-range parts).
  static std::optional<DateTime> Parse(std::string_view text);

  std::string ToString() const;
  int Year() const;
  int Month() const;
  int Day() const;
  bool SameDay(const DateTime& other) const;
  DateTime AddSeconds(long long s) const;
  long long SecondsSinceMin() const { return seconds_; }

  auto operator<=>(const DateTime&) const = default;

 private:
  explicit DateTime(long long s) : seconds_(s) {}
  long long seconds_ = 0;  // since 0001-01-01 00:00:00
};

}  // namespace mg
