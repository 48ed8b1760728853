// Score relays in cluster mode: two match servers on one redis-server (started here on a free
// port), rooms whose players sit on two nodes next to rooms whose players sit on one, measured
// side by side in each iteration: one-way relay latency (p50, p99: one score in flight, sender and
// receiver in this process, so one clock) and throughput (every pair sends a burst at once).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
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
using mg::net::bench::Reader;
using mg::net::bench::WriteAll;

// Binding with sin_port left at 0 makes the kernel choose a port, which getsockname then reads
// back. The socket is closed before returning so that another process can bind the port.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  Check(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
  Check(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0, "getsockname");
  ::close(fd);
  return ntohs(a.sin_port);
}


// redis-server on a free port, gone with this object.
class Redis {
 public:
  // Forks redis-server with its stdout on a pipe and returns once its log says that it accepts
  // connections, so a node started afterwards can connect at once.
  Redis() : port_(FreePort()) {
    int fds[2];
    Check(::pipe(fds) == 0, "pipe");
    std::string port = std::to_string(port_);
    const char* argv[] = {"redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                          "no", nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execvp(argv[0], const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that exits, for instance after a failed exec,
    // leaves the pipe without a writer: read returns 0 and the loop throws instead of hanging.
    std::string seen;
    char buf[512];
    // The output is gathered in one string because the phrase may be split between two reads.
    while (seen.find("Ready to accept connections") == std::string::npos) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("redis-server did not start");
      seen.append(buf, static_cast<std::size_t>(n));
    }
    // Stays open as long as the server runs, since closing it would leave the server's stdout
    // without a reader.
    out_ = fds[0];
  }
  ~Redis() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// One match: a sends the scores and b receives them. Each end has its own Reader, and room and ta
// go into every score that a sends.
struct Pair {
  int a = -1, b = -1;
  Reader ra, rb;
  int room = 0;
  std::string ta, tb;
};

// Both nodes and all player pairs of one benchmark run. redis is declared before nodes, so it is
// up before a node needs its address and is destroyed after them.
struct Cluster {
  Redis redis;
  std::string usersFile;
  std::vector<std::unique_ptr<mg::matchserver::MatchServer>> nodes;
  std::vector<std::unique_ptr<Pair>> same, cross;
  std::mutex m;
  std::condition_variable cv;
  int joined = 0;

  explicit Cluster(int pairs) {
    char path[] = "/tmp/mg-bench-users-XXXXXX";
    int fd = ::mkstemp(path);
    Check(fd >= 0, "mkstemp");
    usersFile = path;
    std::string users = "{";
    // Two sets of pairs with two players each need 4 * pairs users. With pairs = 1 these are
    // bench-0 to bench-3: same takes 0 and 1, cross takes 2 and 3.
    for (int i = 0; i < 4 * pairs; ++i) users += (i ? "," : "") + std::string("\"bench-") + std::to_string(i) + "\":{}";
    users += "}";
    WriteAll(fd, Bytes(users.begin(), users.end()));
    ::close(fd);
    for (const char* id : {"b1", "b2"}) {
      mg::matchserver::ServerOptions o;
      o.port = 0;
      o.httpPort = 0;
      o.redis = redis.address();
      o.nodeId = id;
      o.usersFile = usersFile;
      // All players connect from the loopback address, 200 of them with 50 pairs, so the limit per
      // address has to be far above that.
      o.maxPerAddress = 100000;
      // Counts the nodes that report having joined; joined is guarded by m because the constructor
      // waits on it.
      nodes.push_back(std::make_unique<mg::matchserver::MatchServer>(o, [this](std::string_view line) {
        if (line.rfind("joined the cluster store", 0) != 0) return;
        std::lock_guard lock(m);
        ++joined;
        cv.notify_all();
      }));
      nodes.back()->Start();
    }
    std::unique_lock lock(m);
    // The predicate is tested before waiting, so nodes that joined before this point are counted
    // too.
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return joined == 2; }))
      throw std::runtime_error("the nodes did not join the store");
    lock.unlock();
    int token = 0;
    // token is passed by reference and runs on through both sets, so no two players share a name.
    for (int i = 0; i < pairs; ++i) {
      same.push_back(Join(0, 0, token));
      cross.push_back(Join(0, 1, token));
    }
  }
  ~Cluster() {
    ::unlink(usersFile.c_str());
    // This body runs before the members are destroyed, so the players' sockets close while the
    // nodes still exist.
    for (auto* set : {&same, &cross})
      for (auto& p : *set) {
        ::close(p->a);
        ::close(p->b);
      }
  }

  // A logged-in player of node `node` that has asked for a match.
  int Player(int node, const std::string& token, Reader& r) {
    int fd = Connect(nodes[static_cast<std::size_t>(node)]->Port());
    ReqLogin login;
    login.token = token;
    WriteAll(fd, MyTools::MsgToBytes(login));
    // The login reply is taken off the connection here, before the match request goes out, so that
    // the next frame Join reads is the match reply.
    auto [cmd, body] = r.Read(fd);
    if (RspOnlyCode::Parse(body).code != 10020) throw std::runtime_error("login refused: " + body);
    ReqMatch match;
    match.token = token;
    WriteAll(fd, MyTools::MsgToBytes(match));
    return fd;
  }

  // Seats one player on node na and one on nb. Both have asked for a match before either reply is
  // read, since a match takes two.
  std::unique_ptr<Pair> Join(int na, int nb, int& token) {
    auto p = std::make_unique<Pair>();
    // Each pair needs two tokens of their own: every token has one session in the cluster.
    p->ta = "bench-" + std::to_string(token++);
    p->tb = "bench-" + std::to_string(token++);
    p->a = Player(na, p->ta, p->ra);
    p->b = Player(nb, p->tb, p->rb);
    auto [c1, m1] = p->ra.Read(p->a);
    // b's reply is read although only a's is parsed: left on the socket, it would be taken for the
    // first relayed score.
    auto [c2, m2] = p->rb.Read(p->b);
    // The room id is nested: the outer reply carries a data string that is parsed again as
    // RspMatch. A reply without data throws here.
    p->room = RspMatch::Parse(RspOnlyCode::Parse(m1).data.value()).roomId;
    return p;
  }
};

// One score at a time from a to b: microseconds per relay.
std::vector<double> Latencies(std::vector<std::unique_ptr<Pair>>& pairs, int n) {
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    // Takes the pairs in turn: 2000 samples over 50 pairs give 40 each.
    Pair& p = *pairs[static_cast<std::size_t>(i) % pairs.size()];
    ReqUpdateScore s;
    s.roomId = p.room;
    s.token = p.ta;
    s.msg = i;
    Bytes frame = MyTools::MsgToBytes(s);
    // The clock starts after encoding and stops once b has the whole frame, so building the
    // message is not counted.
    auto t0 = Clock::now();
    WriteAll(p.a, frame);
    p.rb.Read(p.b);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us;
}

// Every pair sends `burst` scores at once: scores per second through the whole run.
double Throughput(std::vector<std::unique_ptr<Pair>>& pairs, int burst) {
  auto t0 = Clock::now();
  for (auto& p : pairs) {
    // The whole burst of a pair is joined into one buffer, so it goes out with as few writes as
    // the socket allows.
    Bytes all;
    for (int k = 0; k < burst; ++k) {
      ReqUpdateScore s;
      s.roomId = p->room;
      s.token = p->ta;
      s.msg = k;
      Bytes f = MyTools::MsgToBytes(s);
      all.insert(all.end(), f.begin(), f.end());
    }
    WriteAll(p->a, all);
  }
  // Reading starts after the last pair has sent, and the clock stops when the last score is in.
  // With 50 pairs and 2000 scores each, 100000 scores in half a second would give 200000.
  for (auto& p : pairs)
    for (int k = 0; k < burst; ++k) p->rb.Read(p->b);
  return static_cast<double>(pairs.size()) * burst / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Needs a non-empty vector in ascending order. With 6000 samples, q = 0.5 picks index 3000; the
// min keeps q = 1 at index 5999 instead of one past the end.
double At(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

void BM_ClusterRelay(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  Cluster cluster(pairs);
  std::vector<double> sameLat, crossLat;
  double sameRate = 0, crossRate = 0;
  int runs = 0;
  for (auto _ : state) {
    // Side by side, the order swapped each time, so that a change of load falls on both.
    bool crossFirst = runs % 2 == 1;
    for (int side = 0; side < 2; ++side) {
      // In run 0 crossFirst is false, so side 0 is same and side 1 is cross; in run 1 it is the
      // other way round.
      bool cross = (side == 0) == crossFirst;
      auto& set = cross ? cluster.cross : cluster.same;
      auto lat = Latencies(set, 2000);
      (cross ? crossLat : sameLat).insert((cross ? crossLat : sameLat).end(), lat.begin(), lat.end());
      (cross ? crossRate : sameRate) += Throughput(set, 2000);
    }
    ++runs;
  }
  // Each batch came back sorted, but batches appended one after another are not sorted as a whole,
  // which At requires.
  std::sort(sameLat.begin(), sameLat.end());
  std::sort(crossLat.begin(), crossLat.end());
  state.counters["same_p50_us"] = At(sameLat, 0.5);
  state.counters["same_p99_us"] = At(sameLat, 0.99);
  state.counters["cross_p50_us"] = At(crossLat, 0.5);
  state.counters["cross_p99_us"] = At(crossLat, 0.99);
  state.counters["same_scores_s"] = sameRate / runs;
  state.counters["cross_scores_s"] = crossRate / runs;
  // Both sums cover the same number of runs, so their ratio equals that of the means; below 1,
  // relaying across nodes is slower.
  state.counters["cross_vs_same_rate"] = crossRate / sameRate;
}
// Real time is used because much of the work happens on other threads and in the redis process,
// which this thread's CPU time would miss.
BENCHMARK(BM_ClusterRelay)->Arg(1)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
