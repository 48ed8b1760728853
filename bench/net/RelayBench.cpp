// Score relay throughput of the match server against a minimal buffered relay written here: one
// epoll loop per thread, one read per readiness into a buffer, every complete frame cut from it,
// each relay decoded and encoded with the same record functions, one write per partner and
// round. Both serve the same player threads, in short runs that alternate within each iteration
// (and swap which side goes first), and the ratio (server frames per second / baseline frames per
// second, at the same thread count) is printed.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BaselineRelay.h"
#include "BenchSockets.h"
#include "MatchServer.h"
#include "RelayPlayers.h"

namespace {

using namespace mg::net;
using namespace mg::net::bench;

// The threads of this process.
std::vector<pid_t> Tasks() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') out.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Threads in `after` and not in `before`.
std::vector<pid_t> Started(const std::vector<pid_t>& before, const std::vector<pid_t>& after) {
  std::vector<pid_t> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

// CPU seconds the given threads of this process have used (Linux: a thread's CPU clock is
// named by its thread id).
double CpuSeconds(const std::vector<pid_t>& tids) {
  double sum = 0;
  for (pid_t t : tids) {
    timespec ts{};
    auto clock = static_cast<clockid_t>((~static_cast<unsigned>(t) << 3) | 6u);
    if (::clock_gettime(clock, &ts) == 0) sum += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return sum;
}

// Args: pairs, threads (of the server and of the baseline alike).
void BM_Relay(benchmark::State& state) {
  RaiseDescriptors();
  int pairs = static_cast<int>(state.range(0));
  int threads = static_cast<int>(state.range(1));
  mg::matchserver::ServerOptions o;
  o.port = 0;
  o.httpPort = 0;
  char users[] = "/tmp/mg-relay-users-XXXXXX";
  int ufd = ::mkstemp(users);
  std::string text = "{";
  for (int i = 0; i < 2 * pairs; ++i) {
    if (i) text += ',';
    text.append("\"tok").append(std::to_string(i)).append("\":{}");
  }
  text += "}";
  if (ufd < 0 || ::write(ufd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("users file");
  ::close(ufd);
  o.usersFile = users;
  o.ioThreads = threads;
  o.maxPerAddress = 4 * pairs + 16;
  o.maxConnections = 4 * pairs + 16;
  mg::matchserver::MatchServer server(o, [](std::string_view) {});
  std::vector<pid_t> tasks = Tasks();
  server.Start();
  const std::vector<pid_t> serverThreads = Started(tasks, Tasks());
  ::unlink(users);
  Players onServer;
  JoinServer(onServer, server.Port(), pairs);

  BaselineRelay baseline(pairs, threads);
  Players onBaseline;
  tasks = Tasks();
  std::thread acceptor([&] { baseline.AcceptAll(); });
  for (int i = 0; i < 2 * pairs; ++i) {
    auto e = std::make_unique<Players::End>();
    e->fd = Connect(baseline.port());
    e->room = i / 2;
    e->partner = i ^ 1;
    onBaseline.ends.push_back(std::move(e));
  }
  acceptor.join();
  const std::vector<pid_t> baselineThreads = Started(tasks, Tasks());
  for (auto& e : onBaseline.ends) SetNonBlocking(e->fd, true);

  // Each iteration relays `frames` frames on each side, in `slices` short runs that alternate
  // between the sides and swap which goes first every slice: a change of machine load during the
  // iteration then falls on both alike, and so does the cost of coming back to cold caches.
  const std::size_t frames = 40000;
  const int slices = 4;
  const int drivers = 3 * threads;
  onServer.Run(frames / 4, drivers);  // warm both up
  onBaseline.Run(frames / 4, drivers);
  // RELAY_ONLY=server or =baseline runs one side only (for profiling one of them).
  static const char* only = std::getenv("RELAY_ONLY");
  const bool runServer = !only || std::string(only) != "baseline";
  const bool runBaseline = !only || std::string(only) != "server";
  // Also the CPU time the relay's own threads use, a cost per core that the players' share of
  // the cores does not blur.
  double serverSecs = 0, baseSecs = 0, serverCpu = 0, baseCpu = 0;
  auto server1 = [&](std::size_t n) {
    if (!runServer) return void(serverSecs += 1);
    double cpu = CpuSeconds(serverThreads);
    serverSecs += onServer.Run(n, drivers);
    serverCpu += CpuSeconds(serverThreads) - cpu;
  };
  auto baseline1 = [&](std::size_t n) {
    if (!runBaseline) return void(baseSecs += 1);
    double cpu = CpuSeconds(baselineThreads);
    baseSecs += onBaseline.Run(n, drivers);
    baseCpu += CpuSeconds(baselineThreads) - cpu;
  };
  int slice = 0;
  for (auto _ : state) {
    for (int k = 0; k < slices; ++k, ++slice) {
      const std::size_t n = frames / slices;
      if (slice % 2 == 0) {
        server1(n);
        baseline1(n);
      } else {
        baseline1(n);
        server1(n);
      }
    }
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["server_fps"] = benchmark::Counter(frames * runs / serverSecs);
  state.counters["baseline_fps"] = benchmark::Counter(frames * runs / baseSecs);
  state.counters["ratio"] = benchmark::Counter(baseSecs / serverSecs);
  // Relay-thread CPU per frame, baseline over server: above 1 when the server spends less.
  if (serverCpu > 0 && baseCpu > 0) state.counters["cpu_ratio"] = benchmark::Counter(baseCpu / serverCpu);
  state.SetLabel("relays/s, server and baseline on " + std::to_string(threads) + " thread(s), " +
                 std::to_string(drivers) + " player threads");
}
BENCHMARK(BM_Relay)
    ->ArgsProduct({{10, 100, 500}, {1, 2}})
    ->ArgNames({"pairs", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}  // namespace

BENCHMARK_MAIN();
