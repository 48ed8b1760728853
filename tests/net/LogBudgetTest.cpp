#include <gtest/gtest.h>

#include "LogBudget.h"

namespace mg::matchserver {
namespace {

using namespace std::chrono_literals;

TEST(LogBudget, HoldsEachAddressAndAllOfThemAndSumsUpWhatItDropped) {
  LogBudget budget(2, 3, 10s);
  auto t = LogBudget::Clock::time_point{} + 1h;  // any start: the clock is the caller's
  std::optional<std::string> summary;
  struct Step {
    const char* address;
    bool written;
  } steps[] = {{"a", true}, {"a", true}, {"a", false}, {"b", true}, {"c", false}, {"b", false}};
  for (const auto& s : steps) {
    EXPECT_EQ(budget.Allow(s.address, t, summary), s.written) << s.address;
    EXPECT_FALSE(summary);
  }
  EXPECT_FALSE(budget.Flush(t + 9s));
  // The next window: budgets afresh, and one line for what the last one dropped.
  EXPECT_TRUE(budget.Allow("a", t + 10s, summary));
  EXPECT_EQ(summary, "3 lines suppressed");
  EXPECT_FALSE(budget.Flush(t + 15s));
  EXPECT_TRUE(budget.Allow("a", t + 15s, summary));
  EXPECT_FALSE(budget.Allow("a", t + 15s, summary));
  EXPECT_EQ(budget.Flush(t + 25s), "1 lines suppressed");
  EXPECT_FALSE(budget.Flush(t + 40s));
}

}  // namespace
}  // namespace mg::matchserver
