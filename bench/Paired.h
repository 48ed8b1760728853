#pragma once
// A baseline and the work measured against it, timed in alternation within every iteration so
// that a busy machine slows both sides alike: the `ratio` counter is work time / baseline time.
#include <benchmark/benchmark.h>

#include <chrono>

namespace mg {

template <class A, class B>
void Paired(benchmark::State& st, A baseline, B work) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ta{}, tb{};
  for (auto _ : st) {
    auto t0 = Clock::now();
    baseline();
    auto t1 = Clock::now();
    work();
    auto t2 = Clock::now();
    ta += t1 - t0;
    tb += t2 - t1;
  }
  st.counters["ratio"] = double(tb.count()) / double(ta.count());
}

}  // namespace mg
