/*
 * Checks the calendar type and the clock built on it. DateTime is tested as a value: text is
 * parsed to an optional, printed again, compared and moved by seconds. The clock test then drives
 * an Engine with fixed steps, because a set clock advances with play time and not with the
 * machine's time.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/LocalClock.h"

using namespace mg;

TEST(DateTime, TextReadsBackToTheSameSecond) {
  for (const char* t : {"0001-01-01 00:00:00", "2026-12-24 23:59:59", "2024-02-29 12:00:01", "9999-12-31 23:59:59"}) {
    auto d = DateTime::Parse(t);
    ASSERT_TRUE(d) << t;
    EXPECT_EQ(d->ToString(), t);
  }
  EXPECT_EQ(DateTime::Min().ToString(), "0001-01-01 00:00:00");
  EXPECT_EQ(DateTime::Parse(DateTime::Min().ToString()), DateTime::Min());
}

TEST(DateTime, RejectsAnythingButTheOneForm) {
  // The near misses matter most: 2026 is no leap year, hour 24 is not midnight, and "+026" fills
  // four characters that a lenient number reader would take.
  for (const char* t : {"", "2026-12-24", "2026-12-24T12:00:00", "2026-13-01 00:00:00", "2026-02-29 00:00:00", "2026-12-24 24:00:00",
                        "2026-12-24 12:60:00", "0000-01-01 00:00:00", "2026-12-24 12:00:00 ", "+026-12-24 12:00:00", "2026-1-24 12:00:00"})
    EXPECT_FALSE(DateTime::Parse(t)) << t;
}

TEST(DateTime, CalendarDaysAndOrder) {
  auto a = *DateTime::Parse("2026-12-24 23:59:59");
  auto b = a.AddSeconds(1);
  EXPECT_EQ(b.ToString(), "2026-12-25 00:00:00");
  EXPECT_FALSE(a.SameDay(b));
  EXPECT_TRUE(a.SameDay(*DateTime::Parse("2026-12-24 00:00:00")));
  EXPECT_LT(a, b);
  EXPECT_EQ(b.Year(), 2026);
  EXPECT_EQ(b.Month(), 12);
  EXPECT_EQ(b.Day(), 25);
  EXPECT_EQ(DateTime::Parse("2027-01-01 00:00:00")->AddSeconds(-1).ToString(), "2026-12-31 23:59:59");
  // Going below the minimum stops at it instead of wrapping.
  EXPECT_EQ(DateTime::Min().AddSeconds(-5), DateTime::Min());
}

TEST(LocalClock, ASetClockRunsOnWithPlayTime) {
  Engine e;
  LocalClock& c = e.localClock();
  EXPECT_FALSE(c.IsSet());
  auto start = *DateTime::Parse("2026-12-24 23:59:58");
  c.Set(start);
  EXPECT_EQ(c.Now(), start);
  // 150 steps of 1/60 s make 2.5 s, so 23:59:58 becomes 00:00:00.5 of the next day, printed
  // without the fraction.
  for (int i = 0; i < 150; ++i) e.Step(1.0 / 60);
  EXPECT_EQ(c.Now().ToString(), "2026-12-25 00:00:00") << "2.5 s later";
  c.UseSystem();
  EXPECT_GT(c.Now(), start.AddSeconds(-400LL * 24 * 3600)) << "the system's local time again";
}
