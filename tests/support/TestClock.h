#pragma once
// The local date-time every test engine and every test run of the command line starts at.
// Calendar logic (the wheel's day count, its stored "lastDay") would otherwise follow the real
// date: a test could pass today, fail tomorrow, or flip when a run crosses midnight.

namespace mg::test {

inline constexpr const char* kTestNowText = "2026-06-15 12:00:00";

}  // namespace mg::test
