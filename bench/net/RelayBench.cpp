// Score relay throughput of the match server against a minimal buffered relay written here: one
// epoll loop per thread, one read per readiness into a buffer, every complete frame cut from it,
// each relay decoded and encoded with the same record functions, one write per partner and
// round. Both serve the same player threads, in short runs that alternate within each iteration
// (and swap which side goes first), and the ratio (server frames per second / baseline frames per
// second, at the same thread count) is printed.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSockets.h"
#include "MatchServer.h"
#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace {

using namespace mg::net;
using Clock = std::chrono::steady_clock;

using mg::net::bench::Check;
using mg::net::bench::Connect;
using mg::net::bench::WriteAll;

// Blocking read of one frame (set-up only).
std::pair<CMD, std::string> ReadFrame(int fd) {
  PEPkg pkg(false);
  for (;;) {
    auto m = pkg.Missing();
    ssize_t n = ::read(fd, m.data(), m.size());
    Check(n > 0, "read");
    if (pkg.Advance(static_cast<std::size_t>(n)) == PEPkg::Step::Frame) {
      CMD c = pkg.rspType;
      Bytes body = pkg.TakeBody();
      return {c, std::string(body.begin(), body.end())};
    }
  }
}

void SetNonBlocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? fl | O_NONBLOCK : fl & ~O_NONBLOCK);
}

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

// The players: pairs of connections; each pair keeps one score bouncing between its two ends.
class Players {
 public:
  struct End {
    int fd;
    int room;
    std::string token;
    PEPkg pkg{false};
    int partner;  // index of the other end
  };

  std::vector<std::unique_ptr<End>> ends;

  ~Players() {
    for (auto& e : ends) ::close(e->fd);
  }

  // Sends one score from every pair's first end, then relays until `frames` frames have come
  // back in all: each received relay is answered by a score from the end that got it. The pairs
  // are shared among `drivers` threads, so that the relay, not the players, sets the pace.
  // Returns seconds taken.
  double Run(std::size_t frames, int drivers) {
    std::size_t pairs = ends.size() / 2;
    drivers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(drivers), pairs));
    std::atomic<std::size_t> got{0};
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int d = 0; d < drivers; ++d) {
      threads.emplace_back([this, d, drivers, frames, &got] {
        int ep = ::epoll_create1(0);
        for (std::size_t i = 2 * static_cast<std::size_t>(d); i < ends.size(); i += 2 * static_cast<std::size_t>(drivers)) {
          for (std::size_t k = i; k < i + 2; ++k) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = k;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, ends[k]->fd, &ev);
          }
          Score(*ends[i], 1);
        }
        std::vector<epoll_event> evs(256);
        std::vector<std::uint8_t> buf(65536);
        while (got.load(std::memory_order_relaxed) < frames) {
          int n = ::epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 5000);
          Check(n > 0, "relay stalled");
          for (int k = 0; k < n; ++k) {
            End& e = *ends[evs[k].data.u64];
            ssize_t r = ::read(e.fd, buf.data(), buf.size());
            if (r < 0 && errno == EAGAIN) continue;
            Check(r > 0, "player read");
            int answers = 0;
            e.pkg.Feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(r)), [&](CMD, auto) {
              ++answers;
              return true;
            });
            got += static_cast<std::size_t>(answers);
            for (int a = 0; a < answers; ++a) Score(e, answers);
          }
        }
        ::close(ep);
      });
    }
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the scores still under way land, so the next run starts from quiet sockets.
    Drain();
    return secs;
  }

 private:
  void Score(End& e, int value) {
    ReqUpdateScore s;
    s.roomId = e.room;
    s.token = e.token;
    s.msg = value;
    WriteAll(e.fd, MyTools::MsgToBytes(s));
  }

  void Drain() {
    int ep = ::epoll_create1(0);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, ends[i]->fd, &ev);
    }
    std::vector<epoll_event> evs(256);
    std::uint8_t buf[65536];
    for (;;) {
      int n = ::epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 20);
      if (n <= 0) break;
      for (int k = 0; k < n; ++k) {
        End& e = *ends[evs[k].data.u64];
        ssize_t r = ::read(e.fd, buf, sizeof buf);
        if (r > 0) e.pkg.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(r)), [](CMD, auto) { return true; });
      }
    }
    ::close(ep);
  }
};

// The players logged in and matched on the match server.
void JoinServer(Players& p, int port, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    int base = static_cast<int>(p.ends.size());
    for (int k = 0; k < 2; ++k) {
      auto e = std::make_unique<Players::End>();
      e->fd = Connect(port);
      e->token = "tok" + std::to_string(base + k);
      e->partner = base + 1 - k;
      ReqLogin login;
      login.token = e->token;
      WriteAll(e->fd, MyTools::MsgToBytes(login));
      if (RspOnlyCode::Parse(ReadFrame(e->fd).second).code != 10020) throw std::runtime_error("login");
      p.ends.push_back(std::move(e));
    }
    for (int k = 0; k < 2; ++k) {
      ReqMatch m;
      m.token = p.ends[static_cast<std::size_t>(base + k)]->token;
      WriteAll(p.ends[static_cast<std::size_t>(base + k)]->fd, MyTools::MsgToBytes(m));
    }
    for (int k = 0; k < 2; ++k) {
      auto& e = *p.ends[static_cast<std::size_t>(base + k)];
      auto rsp = RspOnlyCode::Parse(ReadFrame(e.fd).second);
      if (rsp.code != 10021) throw std::runtime_error("match");
      e.room = RspMatch::Parse(*rsp.data).roomId;
    }
  }
  for (auto& e : p.ends) SetNonBlocking(e->fd, true);
}

// The minimal buffered relay: connection 2k and 2k+1 are partners; pair k lives on thread k % T.
class BaselineRelay {
 public:
  BaselineRelay(int pairs, int threads) : loops_(static_cast<std::size_t>(threads)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
    Check(::listen(listen_, 4096) == 0, "listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    pairs_ = pairs;
    for (auto& l : loops_) l.ep = ::epoll_create1(0);
  }
  ~BaselineRelay() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (auto& c : conns_) ::close(c->fd);
    for (auto& l : loops_) ::close(l.ep);
    ::close(listen_);
  }
  int port() const { return port_; }

  // Accepts the players' connections (they connect in pair order), then starts the loops.
  void AcceptAll() {
    for (int i = 0; i < 2 * pairs_; ++i) {
      int fd = ::accept(listen_, nullptr, nullptr);
      Check(fd >= 0, "accept");
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SetNonBlocking(fd, true);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->loop = (i / 2) % static_cast<int>(loops_.size());
      conns_.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      conns_[i]->partner = conns_[i ^ 1].get();
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = conns_[i].get();
      ::epoll_ctl(loops_[static_cast<std::size_t>(conns_[i]->loop)].ep, EPOLL_CTL_ADD, conns_[i]->fd, &ev);
    }
    for (auto& l : loops_) threads_.emplace_back([this, &l] { Loop(l); });
  }

 private:
  struct Conn {
    int fd = -1;
    int loop = 0;
    Conn* partner = nullptr;
    Bytes in;   // a partial frame
    Bytes out;  // relays not yet written
    bool dirty = false;
    bool wantOut = false;
  };
  struct LoopState {
    int ep = -1;
  };

  void Loop(LoopState& l) {
    std::vector<epoll_event> evs(256);
    std::vector<std::uint8_t> buf(65536);
    std::vector<Conn*> dirty;
    while (!stop_) {
      int n = ::epoll_wait(l.ep, evs.data(), static_cast<int>(evs.size()), 20);
      for (int k = 0; k < n; ++k) {
        Conn& c = *static_cast<Conn*>(evs[k].data.ptr);
        if (evs[k].events & EPOLLOUT) Flush(l, c);
        if (!(evs[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        ssize_t r = ::read(c.fd, buf.data(), buf.size());
        if (r <= 0) continue;
        c.in.insert(c.in.end(), buf.begin(), buf.begin() + r);
        std::size_t at = 0;
        while (c.in.size() - at >= 16) {
          const std::uint8_t* h = c.in.data() + at;
          std::size_t len = (std::size_t(h[12]) << 24) | (std::size_t(h[13]) << 16) | (std::size_t(h[14]) << 8) | h[15];
          if (c.in.size() - at - 16 < len) break;
          ReqUpdateScore s = ReqUpdateScore::Parse(std::string_view(reinterpret_cast<const char*>(h + 16), len));
          ReqUpdateScore relay;
          relay.roomId = s.roomId;
          relay.msg = s.msg;
          Bytes f = MyTools::MsgToBytes(relay);
          Conn& p = *c.partner;
          p.out.insert(p.out.end(), f.begin(), f.end());
          if (!p.dirty) {
            p.dirty = true;
            dirty.push_back(&p);
          }
          at += 16 + len;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
      }
      for (Conn* p : dirty) {
        p->dirty = false;
        Flush(l, *p);
      }
      dirty.clear();
    }
  }

  void Flush(LoopState& l, Conn& c) {
    if (c.out.empty()) return;
    ssize_t w = ::write(c.fd, c.out.data(), c.out.size());
    if (w > 0) c.out.erase(c.out.begin(), c.out.begin() + w);
    bool want = !c.out.empty();
    if (want == c.wantOut) return;  // interest changes only when a write falls short
    c.wantOut = want;
    epoll_event ev{};
    ev.events = want ? (EPOLLIN | EPOLLOUT) : static_cast<std::uint32_t>(EPOLLIN);
    ev.data.ptr = &c;
    ::epoll_ctl(l.ep, EPOLL_CTL_MOD, c.fd, &ev);
  }

  int listen_ = -1;
  int port_ = 0;
  int pairs_ = 0;
  std::vector<LoopState> loops_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

void RaiseDescriptors() {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &lim);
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

BENCHMARK_MAIN();
