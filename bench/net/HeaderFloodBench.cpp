// The match server's memory under a flood of headers that each declare a large body.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSockets.h"
#include "MatchServer.h"
#include "net/MyTools.h"
#include "net/PEPkg.h"

namespace {

using namespace mg::net;
using Clock = std::chrono::steady_clock;

using mg::net::bench::Connect;
using mg::net::bench::RaiseDescriptors;
using mg::net::bench::WriteAll;

long RssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// 2,000 connections that each send a header declaring 1 MiB and nothing more: the growth of the
// process's resident memory, next to what the server accounts for, and to the 2,000 MiB that
// allocating each declared body would take.
void BM_HeaderFlood(benchmark::State& state) {
  RaiseDescriptors();
  const int conns = 2000;
  for (auto _ : state) {
    mg::matchserver::ServerOptions o;
    o.port = 0;
    o.httpPort = 0;
    o.maxConnections = o.maxPerAddress = conns + 16;
    mg::matchserver::MatchServer server(o, [](std::string_view) {});
    server.Start();
    long before = RssKiB();
    HeadMsg h;
    h.msgType = {0};
    h.msgLength = PEPkg::kMaxBodyLen;
    Bytes head = MyTools::GetHeadBytes(h);
    std::vector<int> fds;
    for (int i = 0; i < conns; ++i) {
      fds.push_back(Connect(server.Port()));
      WriteAll(fds.back(), head);
    }
    auto deadline = Clock::now() + std::chrono::seconds(30);
    mg::matchserver::ServerStats st;
    while ((st = server.Stats()).framesUnderWay < static_cast<std::size_t>(conns) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.counters["rss_growth_MiB"] = benchmark::Counter(static_cast<double>(RssKiB() - before) / 1024);
    state.counters["accounted_MiB"] = benchmark::Counter(static_cast<double>(st.bufferedBytes) / (1 << 20));
    state.counters["declared_MiB"] = benchmark::Counter(static_cast<double>(conns));
    for (int fd : fds) ::close(fd);
  }
}
BENCHMARK(BM_HeaderFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
