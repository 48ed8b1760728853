// Four threads add, replace and delete while one thread updates; every task runs exactly as
// often as it was asked to. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "timer/PETimer.h"

using namespace mg;

namespace {

constexpr int kThreads = 4, kRounds = 150;
constexpr double kNever = 1e12;  // milliseconds: far beyond the test

// Per round and thread: a time task (count 1..3), a frame task (count 1..3), a far task that
// is deleted, a far task replaced by one of count 2, and the same for frame tasks.
enum Kind { kTime, kFrame, kDeleted, kReplaced, kFrameDeleted, kFrameReplaced, kKinds };

TEST(TimerThreads, FourAddersOneUpdaterEveryTaskRunsAsOftenAsAsked) {
  std::atomic<double> clock{1.7e12};
  PETimer timer(0, [&] { return clock.load(); });
  std::vector<std::array<std::atomic<int>, kKinds>> runs(kThreads * kRounds);
  for (auto& r : runs)
    for (auto& k : r) k = 0;
  auto expected = [](int i, Kind k) {
    switch (k) {
      case kTime: case kFrame: return i % 3 + 1;
      case kReplaced: case kFrameReplaced: return 2;
      default: return 0;
    }
  };

  // Updates until the adders are done and every task they left has run out; the deadline only
  // guards against a hang.
  std::atomic<bool> added{false};
  std::thread updater([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(added && timer.IdsInUse().empty()) && std::chrono::steady_clock::now() < deadline) {
      clock = clock + 1;
      timer.Update();
    }
  });
  std::vector<std::thread> adders;
  for (int t = 0; t < kThreads; ++t) {
    adders.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        int i = t * kRounds + r;
        auto count = [&](Kind k) { return [&runs, i, k](int32_t) { ++runs[i][k]; }; };
        timer.AddTimeTask(count(kTime), r % 5, PETimeUnit::Millisecond, expected(i, kTime));
        timer.AddFrameTask(count(kFrame), r % 4, expected(i, kFrame));
        timer.DeleteTimeTask(timer.AddTimeTask(count(kDeleted), kNever));
        int rep = timer.AddTimeTask(count(kDeleted), kNever);
        EXPECT_TRUE(timer.ReplaceTimeTask(rep, count(kReplaced), 0, PETimeUnit::Millisecond, 2));
        timer.DeleteFrameTask(timer.AddFrameTask(count(kFrameDeleted), 1 << 30));
        int frep = timer.AddFrameTask(count(kFrameDeleted), 1 << 30);
        EXPECT_TRUE(timer.ReplaceFrameTask(frep, count(kFrameReplaced), 1, 2));
      }
    });
  }
  for (auto& a : adders) a.join();
  added = true;
  updater.join();

  EXPECT_TRUE(timer.IdsInUse().empty());
  int wrong = 0;
  for (int i = 0; i < kThreads * kRounds; ++i)
    for (int k = 0; k < kKinds; ++k)
      if (runs[i][k] != expected(i, Kind(k)) && ++wrong <= 10)
        ADD_FAILURE() << "task " << i << " kind " << k << " ran " << runs[i][k] << " times, expected " << expected(i, Kind(k));
  // A few more updates change nothing.
  for (int n = 0; n < 10; ++n) timer.Update();
  int total = 0;
  for (auto& r : runs)
    for (auto& k : r) total += k;
  EXPECT_EQ(total, [&] {
    int s = 0;
    for (int i = 0; i < kThreads * kRounds; ++i)
      for (int k = 0; k < kKinds; ++k) s += expected(i, Kind(k));
    return s;
  }());
}

}  // namespace
