/*
 * Converts between calendar parts, fixed-format text and a single count of seconds since
 * 0001-01-01. The date part goes through the chrono calendar types, and the time of day is plain
 * arithmetic on the remainder within a day. No time zone is stored.
 */
#include "platform/core/DateTime.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace mg {

namespace {
using namespace std::chrono;
constexpr long long kDay = 86400;

sys_days Epoch() { return sys_days(year{1} / January / 1); }

// Whole days since the epoch pick the date: 86399 is still 1 January of year 1, 86400 is the 2nd.
year_month_day Ymd(long long seconds) {
  return year_month_day(Epoch() + days(seconds / kDay));
}

// Signs and spaces are refused here, and out is written only when all n characters are digits.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  std::from_chars(s.data() + at, s.data() + at + n, out);
  return true;
}
}  // namespace

// Doesn't validate its parts; Parse does so before calling.
DateTime DateTime::FromParts(int y, int mo, int d, int h, int mi, int s) {
  sys_days day = sys_days(year{y} / month{unsigned(mo)} / std::chrono::day{unsigned(d)});
  long long days = (day - Epoch()).count();
  return DateTime(days * kDay + h * 3600LL + mi * 60LL + s);
}

DateTime DateTime::SystemNow() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0. A leap second, reported as 60, becomes 59.
  return FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

std::optional<DateTime> DateTime::Parse(std::string_view t) {
  int y, mo, d, h, mi, s;
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (!Digits(t, 0, 4, y) || !Digits(t, 5, 2, mo) || !Digits(t, 8, 2, d) || !Digits(t, 11, 2, h) || !Digits(t, 14, 2, mi) ||
      !Digits(t, 17, 2, s))
    return std::nullopt;
  if (y < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Catches days the month doesn't have, such as 2023-02-29, as well as month 13.
  if (!ymd.ok()) return std::nullopt;
  return FromParts(y, mo, d, h, mi, s);
}

std::string DateTime::ToString() const {
  year_month_day ymd = Ymd(seconds_);
  long long rest = seconds_ % kDay;
  char buf[32];
  // A remainder of 3725 seconds prints as 01:02:05.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), rest / 3600, rest / 60 % 60, rest % 60);
  return buf;
}

int DateTime::Year() const { return int(Ymd(seconds_).year()); }
int DateTime::Month() const { return int(unsigned(Ymd(seconds_).month())); }
int DateTime::Day() const { return int(unsigned(Ymd(seconds_).day())); }
bool DateTime::SameDay(const DateTime& o) const { return seconds_ / kDay == o.seconds_ / kDay; }

DateTime DateTime::AddSeconds(long long s) const {
  long long v = seconds_ + s;
  // Going back past the minimum stops at it, which keeps the count from turning negative.
  return DateTime(v < 0 ? 0 : v);
}

}  // namespace mg
