/*
 * Runs the match server on one or more loops, each a thread with its own Shard of connections and
 * rooms. Loop 0 also accepts: Accept passes a socket to Admit, which starts a ServerConnection
 * there. Its frames come back through OnFrame and go to admission, lobby or rooms, which find each
 * other through the pointers in ctx. OnDeparting and OnArrived carry a connection from one shard
 * to another, and OnClosed undoes its bookkeeping. Running loops own their shards, so work for
 * another loop is posted to it; Stop and Stats post to each loop and wait for the answer.
 */
#include "MatchServer.h"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "Admission.h"
#include "AvatarHttp.h"
#include "Bot.h"
#include "ClusterMode.h"
#include "Lobby.h"
#include "LogBudget.h"
#include "LogLimiter.h"
#include "Poller.h"
#include "Rooms.h"
#include "ServerConnection.h"
#include "ServerContext.h"
#include "UserDirectory.h"
#include "net/JsonFields.h"
#include "net/JsonScanner.h"
#include "net/NetThread.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"

namespace mg::matchserver {
namespace {

// The sink used when the constructor gets none. Several loops may log at once, so the lock keeps
// each line whole; the length is passed because a string_view need not end in a null.
void StderrLine(std::string_view line) {
  static std::mutex m;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::lock_guard lock(m);
  std::fprintf(stderr, "%s matchserver: %.*s\n", stamp, static_cast<int>(line.size()), line.data());
}

}  // namespace

// The server itself: it accepts connections, keeps the loops (timeouts, moves between loops,
// flushes), hands each frame to the part it is for and wires the parts together.
struct MatchServer::Impl final : ConnectionHandler {
  // Declared first: the parts below hold references to it, so it must be built before them and
  // destroyed after them.
  ServerContext ctx;
  Admission admission{ctx};
  Lobby lobby{ctx};
  Rooms rooms{ctx};
  Bot bot{ctx};
  std::unique_ptr<ClusterMode> cluster;  // cluster mode (--redis)
  std::unique_ptr<AvatarHttp> http;
  bool running = false;

  // Accepting: touched on loop 0 only.
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  // Open connections by remote address; Admit raises this and total, Forget lowers both, and an
  // address whose count reaches zero is erased so the map does not grow with every visitor.
  std::map<std::string, int> perAddress;
  int total = 0;
  int nextConn = 1;
  std::unique_ptr<LogLimiter> refusals;

  // The parts were constructed before these pointers were set, so their constructors cannot reach
  // one another through ctx.
  Impl() {
    ctx.admission = &admission;
    ctx.lobby = &lobby;
    ctx.rooms = &rooms;
    ctx.bot = &bot;
  }

  // --- accepting ---------------------------------------------------------------------------

  void Accept() {
    // One accept is outstanding at a time: the handler starts the next one, directly or through
    // the retry timer, and returning without either ends the chain.
    acceptor->async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
      if (ctx.stopping) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly rather than spin.
        ctx.log("accept failed: " + ec.message());
        acceptRetry->expires_after(std::chrono::milliseconds(100));
        acceptRetry->async_wait([this](const std::error_code& e) {
          if (!e && !ctx.stopping) Accept();
        });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  // Closes the socket before logging, so a refusal costs no descriptor even when its line is
  // dropped. The limiter is shared by refusals of every address.
  void Refuse(asio::ip::tcp::socket& socket, const std::string& why) {
    std::error_code ignored;
    socket.close(ignored);
    switch (refusals->Next(Clock::now())) {
      case LogLimiter::Verdict::Write: return ctx.log(why);
      case LogLimiter::Verdict::WriteNotice:
        return ctx.log("too many refused connections; more refusals are not logged for up to " +
                       Seconds(ctx.options.logWindow) + " s");
      case LogLimiter::Verdict::Drop: return;
    }
  }

  // Runs on loop 0. Only a connection that gets as far as the counters below is counted, so the
  // early returns leave nothing to undo.
  void Admit(asio::ip::tcp::socket socket) {
    const ServerOptions& options = ctx.options;
    std::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    std::string address = remote.address().to_string();
    // With maxPerAddress 2, the third connection from an address is refused. This comes before the
    // check for a full server, so such a newcomer never costs another connection its place.
    if (auto it = perAddress.find(address); it != perAddress.end() && it->second >= options.maxPerAddress) {
      return Refuse(socket, "refused a connection from " + address + ": " + std::to_string(options.maxPerAddress) +
                                " connections from that address are open");
    }
    if (total >= options.maxConnections) {
      // The oldest connection that has not logged in makes room; logged-in players keep theirs.
      ConnPtr victim;
      // Only connections on loop 0 are looked at; those that have moved to another loop cannot be
      // chosen.
      for (auto& [id, c] : ctx.LobbyLoop().conns) {
        if (!c->loggedIn && c->open()) {
          victim = c;
          break;
        }
      }
      if (!victim) {
        return Refuse(socket, "refused a connection from " + address + ": the server is full (" +
                                  std::to_string(options.maxConnections) + " connections)");
      }
      victim->Close("dropped for a newcomer: the server is full and it had not logged in");
    }
    // A failure here is tolerated: release overwrites ec, and only its result is checked.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // From here the descriptor no longer belongs to the asio socket; the ServerConnection gets it
    // and the poller watches it.
    int fd = socket.release(ec);
    if (ec) return;
    int id = nextConn++;
    auto conn = std::make_shared<ServerConnection>(fd, address, id, 0, *this, options.maxPendingBytes, ctx.Limiter());
    ++total;
    ++perAddress[address];
    // Entered in conns before it starts, so that whatever happens to it afterwards finds it there.
    ctx.LobbyLoop().conns[id] = conn;
    conn->Start(*ctx.LobbyLoop().poller);
    ctx.Changed();
  }

  // Loop 0 forgets a closed connection.
  void Forget(int id, const std::string& address, const std::optional<std::string>& token) {
    admission.Forget(id, token);
    --total;
    if (auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    lobby.Forget(id);
    if (cluster) cluster->Forget(id);  // cluster mode
  }

  // --- timeouts ----------------------------------------------------------------------------

  Clock::duration SweepEvery() const {
    const ServerOptions& options = ctx.options;
    double shortest = std::min({options.frameTimeout, options.loginTimeout, options.idleTimeout});
    return Span(std::clamp(shortest / 4, 0.001, 1.0));
  }

  // Arms the shard's timer and, from its handler, itself again. Stop resets the timer on this same
  // loop, which cancels the wait and ends the cycle.
  void Sweep(Shard& s) {
    s.sweep->expires_after(SweepEvery());
    s.sweep->async_wait([this, &s](const std::error_code& ec) {
      if (ec || ctx.stopping) return;
      const ServerOptions& options = ctx.options;
      auto now = Clock::now();
      // Collected first and closed after the loop, because closing leads to OnClosed, which erases
      // from s.conns and would upset the iteration.
      std::vector<std::pair<ConnPtr, std::string>> late;
      for (auto& [id, c] : s.conns) {
        // The three limits are tried in order, so a connection gets one reason. An unfinished
        // frame counts whether or not the player has logged in; a client that keeps sending bytes
        // without completing a frame is caught here, though lastByte stays fresh.
        if (auto start = c->frameStart(); start && now - *start > Span(options.frameTimeout)) {
          late.emplace_back(c, "frame not finished within " + Seconds(options.frameTimeout) + " s");
        } else if (!c->loggedIn && now - c->connectedAt() > Span(options.loginTimeout)) {
          late.emplace_back(c, "no login within " + Seconds(options.loginTimeout) + " s");
        } else if (c->loggedIn && now - c->lastByte() > Span(options.idleTimeout)) {
          late.emplace_back(c, "idle for " + Seconds(options.idleTimeout) + " s");
        }
      }
      for (auto& [c, why] : late) c->Close(why);
      // The budget and the login failures serve the whole server, so one loop's sweep is enough
      // for them. The flush reports dropped lines even when no further line comes to trigger it.
      if (s.index == 0) {
        if (auto summary = ctx.budget->Flush(now)) ctx.log(*summary);
        admission.ForgetFailures(now);
      }
      Sweep(s);
    });
  }

  // --- moving between loops ----------------------------------------------------------------

  void OnWantsFlush(ServerConnection& c) override {
    Shard& s = ctx.shard(c.loop());
    // The shared pointer keeps the connection alive until its flush, even if it is erased from
    // conns in between.
    s.dirty.push_back(c.shared_from_this());
    // Inside a round of reads the poller flushes when the round ends; otherwise (timers, moves)
    // a flush is posted.
    if (s.flushPosted || s.poller->InRound()) return;
    s.flushPosted = true;
    asio::post(s.ctx(), [this, &s] {
      // Cleared before the flush, so that a request made during it posts a new flush instead of
      // being taken as already covered.
      s.flushPosted = false;
      FlushDirty(s);
    });
  }

  void FlushDirty(Shard& s) {
    // Two lists that trade places keep their capacity: no allocation per round. A flush never
    // flushes the shard again itself (what it causes is posted), so `flushing` is free here.
    s.flushing.swap(s.dirty);
    for (auto& c : s.flushing) c->Flush();
    s.flushing.clear();
  }

  // Must run while c.loop() still names the loop being left; OnArrived enters the connection again
  // once loop() names the new one. In between it is in no shard's conns.
  void OnDeparting(ServerConnection& c) override {
    ctx.shard(c.loop()).conns.erase(c.id());
    ctx.Changed();
  }

  void OnFrameUnderWay(ServerConnection&) override { ctx.Changed(); }

  void OnArrived(ServerConnection& c) override {
    Shard& s = ctx.shard(c.loop());
    // Stop may already have emptied this shard, and a connection entered now would miss its
    // closing.
    if (ctx.stopping) return c.Close("server stopping");
    s.conns[c.id()] = c.shared_from_this();
    ctx.Changed();
    // Checked before the room, so a connection whose session was taken over on the way does not
    // take its seat.
    if (c.superseded) return admission.Supersede(c);
    rooms.Arrived(s, c);
  }

  // --- frames ------------------------------------------------------------------------------

  bool OnFrame(ServerConnection& c, net::CMD cmd, std::span<const std::uint8_t> body) override {
    if (c.refused) return false;  // its answer is on the way; nothing more is read
    // A view into the receive buffer, not a copy: Parse must be done with it before this call
    // returns.
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Records are read in place (no JSON tree per frame), every member checked.
    constexpr auto kEvery = net::Members::Every;
    try {
      switch (cmd) {
        case net::CMD::Login: return admission.Login(c, net::ReqLogin::Parse(text, kEvery), body);
        case net::CMD::ReqMatch: return lobby.Match(c, net::ReqMatch::Parse(text, kEvery), body);
        case net::CMD::ReqSyncGameScore: rooms.Score(c, net::ReqFinalScore::Parse(text, kEvery)); return true;
        case net::CMD::ReqGameOver: rooms.GameOver(c, net::ReqGameOver::Parse(text, kEvery)); return true;
        default: {
          // Not read, but it must still be a JSON object like every other body.
          net::JsonScanner scan(text);
          std::string_view name;
          net::JsonToken value;
          while (scan.Next(name, value)) {
          }
          ctx.Log(c, ctx.Who(c) + ": ignored a frame of command " + net::CmdName(cmd));
          return true;
        }
      }
    } catch (const net::RecordError& e) {
      // A body that does not parse closes the connection, whichever command it came with.
      c.Close(std::string("bad body: ") + e.what());
      return false;
    }
  }

  void OnClosed(ServerConnection& c, const std::string& reason) override {
    Shard& s = ctx.shard(c.loop());
    s.conns.erase(c.id());
    // The room is closed on the loop that owns it, which differs from the connection's loop while
    // the player is still on the way there. The values are copied because c may not outlive the
    // posted call.
    if (c.roomId >= 0) {
      if (c.roomLoop == c.loop()) {
        rooms.Close(s, c.roomId, "its player left", c.id());
      } else {
        int room = c.roomId, loop = c.roomLoop, id = c.id();
        ctx.On(loop, [this, room, loop, id] { rooms.Close(ctx.shard(loop), room, "its player left", id); });
      }
      c.roomId = -1;
    }
    c.waiting = false;
    // Passed on only after a login, so that a connection which never logged in gives up no token.
    std::optional<std::string> token = c.loggedIn ? c.token : std::nullopt;
    if (c.loop() == 0) {
      Forget(c.id(), c.address(), token);
    } else {
      ctx.On(0, [this, id = c.id(), address = c.address(), token] { Forget(id, address, token); });
    }
    ctx.Changed();
    if (c.droppedScores > 0)
      ctx.log(ctx.Who(c) + ": dropped " + std::to_string(c.droppedScores) + " scores for a room it was not in");
    ctx.LogFrom(c.address(), ctx.Who(c) + " disconnected: " + reason);
  }
};

MatchServer::MatchServer(ServerOptions options, LogSink log) : impl_(std::make_unique<Impl>()) {
  impl_->ctx.options = std::move(options);
  impl_->ctx.log = log ? std::move(log) : LogSink(StderrLine);
}

MatchServer::~MatchServer() { Stop(); }

// Order matters: the loops are built first, then both listeners are opened, then the cluster is
// joined, and only then does anything run on the shards. A listener that fails undoes the loops
// and throws, leaving running false.
void MatchServer::Start() {
  Impl& s = *impl_;
  ServerContext& ctx = s.ctx;
  const ServerOptions& options = ctx.options;
  if (s.running) throw std::runtime_error("already started");
  if (!options.usersFile.empty()) ctx.users = UserDirectory::Load(options.usersFile);

  std::error_code ec;
  auto addr = asio::ip::make_address_v4(options.host, ec);
  if (ec) throw std::runtime_error("'" + options.host + "' is not a numeric IPv4 address");
  ctx.urlHost = addr.is_unspecified() ? "127.0.0.1" : addr.to_string();

  ctx.stopping = false;
  s.refusals = std::make_unique<LogLimiter>(ctx.Limiter());
  ctx.budget = std::make_unique<LogBudget>(options.logAddressBurst, options.logGlobalBurst, Span(options.logWindow));
  // At least one loop, as loop 0 holds the lobby: ioThreads 0 still gives one.
  int loops = std::max(1, options.ioThreads);
  for (int i = 0; i < loops; ++i) {
    auto shard = std::make_unique<Shard>();
    shard->index = i;
    shard->thread = std::make_unique<net::NetThread>();
    shard->sweep = std::make_unique<asio::steady_timer>(shard->ctx());
    shard->poller = std::make_unique<Poller>(shard->ctx());
    // The raw pointer stays valid as shards grows, because the vector holds unique_ptrs and the
    // Shard itself does not move.
    shard->poller->OnRoundEnd([&s, sh = shard.get()] { s.FlushDirty(*sh); });
    ctx.shards.push_back(std::move(shard));
  }
  s.acceptor = std::make_unique<asio::ip::tcp::acceptor>(ctx.LobbyLoop().ctx());
  s.acceptRetry = std::make_unique<asio::steady_timer>(ctx.LobbyLoop().ctx());
  asio::ip::tcp::endpoint endpoint(addr, static_cast<std::uint16_t>(options.port));
  // Timers, pollers and the acceptor go before the shards, whose loops they were built on. It
  // always throws, so nothing after a call to it runs.
  auto fail = [&](const std::string& what) {
    s.acceptor.reset();
    s.acceptRetry.reset();
    for (auto& shard : ctx.shards) {
      shard->sweep.reset();
      shard->poller.reset();
    }
    ctx.shards.clear();
    throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + what);
  };
  s.acceptor->open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first error for the message.
  if (!ec) s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
  // Read back from the socket, because with port 0 the system picks the number.
  ctx.port = s.acceptor->local_endpoint().port();

  AvatarHttp::Limits limits;
  limits.maxConnections = options.httpMaxConnections;
  limits.readTimeout = options.httpReadTimeout;
  limits.writeTimeout = options.httpWriteTimeout;
  limits.requestTimeout = options.httpRequestTimeout;
  s.http = std::make_unique<AvatarHttp>(ctx.log, limits, ctx.changed);
  try {
    ctx.httpPort = s.http->Start(options.host, options.httpPort);
  } catch (const std::exception& e) {
    s.http.reset();
    fail(e.what());
  }
  // Set before the cluster starts, so that if joining throws, Stop still finds a running server to
  // take down.
  s.running = true;
  if (!options.redis.empty()) {  // cluster mode
    s.cluster = std::make_unique<ClusterMode>(ctx);
    ctx.cluster = s.cluster.get();
    s.cluster->Start();
  }
  // Posted rather than called, so that each poller and sweep starts on its own loop's thread.
  for (auto& shard : ctx.shards) {
    Shard* sh = shard.get();
    asio::post(sh->ctx(), [&s, sh] {
      sh->poller->Start();
      s.Sweep(*sh);
    });
  }
  // Comes last, so no connection is admitted before the cluster is in place; clients that connect
  // earlier wait in the listen queue.
  asio::post(ctx.LobbyLoop().ctx(), [&s] { s.Accept(); });
  ctx.log("listening on " + options.host + ":" + std::to_string(ctx.port) +
          (options.botAfter > 0 ? ", bot after " + Seconds(options.botAfter) + " s" : "") +
          (loops > 1 ? ", " + std::to_string(loops) + " I/O threads" : "") +
          (s.cluster ? ", node " + s.cluster->link().Node() + " of the cluster at " + s.cluster->link().Where() : ""));
}

// A second call, or the destructor's after an explicit one, returns at once. It must not be called
// from a loop's thread, which would then wait for itself.
void MatchServer::Stop() {
  Impl& s = *impl_;
  ServerContext& ctx = s.ctx;
  if (!s.running) return;
  s.running = false;
  s.http->Stop();
  // Set before the loops are emptied, so that handlers still to run neither accept, sweep nor take
  // in an arriving connection.
  ctx.stopping = true;
  // Each loop closes what lives on it, on its own thread, while every loop is still alive.
  for (auto& shard : ctx.shards) {
    Shard* sh = shard.get();
    std::promise<void> done;
    asio::post(sh->ctx(), [&s, sh, &done] {
      // A copy, because each Close leads to OnClosed, which erases from sh->conns.
      auto conns = sh->conns;
      for (auto& [id, c] : conns) c->Close("server stopping");
      sh->rooms.clear();
      sh->dirty.clear();
      sh->flushing.clear();
      sh->sweep.reset();
      sh->poller.reset();
      if (sh->index == 0) {
        s.lobby.Clear();
        s.acceptor.reset();
        s.acceptRetry.reset();
      }
      done.set_value();
    });
    // Waiting also keeps `done` alive, as the posted handler holds it by reference.
    done.get_future().wait();
  }
  // Cluster mode: the relays handed over go out, then the node leaves the store.
  if (s.cluster) s.cluster->Stop();
  // Joins the loops; completions still queued are dropped unrun.
  for (auto& shard : ctx.shards) shard->thread.reset();
  // Cleared only after the threads have ended, since handlers on the loops read this pointer; the
  // shards go after the cluster.
  ctx.cluster = nullptr;
  s.cluster.reset();
  ctx.shards.clear();
  s.http.reset();
}

int MatchServer::Port() const { return impl_->ctx.port; }
int MatchServer::HttpPort() const { return impl_->ctx.httpPort; }
std::string MatchServer::AvatarUrl(std::string_view name) const { return impl_->ctx.Url(name); }

// Refused while running, because the loops call the hook and Start has already handed it to the
// avatar server.
void MatchServer::SetChangeHook(std::function<void()> hook) {
  if (impl_->running) throw std::runtime_error("the change hook is set before Start()");
  impl_->ctx.changed = std::move(hook);
}

// Asks the loops one after another, so the totals are not a picture of a single moment. Like Stop
// it waits for each loop and must not be called from one; before Start and after Stop everything
// is zero.
ServerStats MatchServer::Stats() const {
  Impl& s = *impl_;
  ServerStats total;
  if (!s.running) return total;
  for (auto& shard : s.ctx.shards) {
    Shard* sh = shard.get();
    std::promise<ServerStats> got;
    asio::post(sh->ctx(), [sh, &got] {
      ServerStats st;
      // Counted once per loop: with 3 loops and no connections, bufferedBytes is three times
      // kReadChunk.
      st.bufferedBytes = Poller::kReadChunk;  // the loop's read buffer
      st.connections = sh->conns.size();
      st.rooms = sh->rooms.size();
      for (auto& [id, c] : sh->conns) {
        st.bufferedBytes += c->BufferedBytes();
        st.framesUnderWay += c->frameStart() ? 1 : 0;
      }
      got.set_value(st);
    });
    ServerStats st = got.get_future().get();
    total.connections += st.connections;
    total.framesUnderWay += st.framesUnderWay;
    total.bufferedBytes += st.bufferedBytes;
    total.rooms += st.rooms;
  }
  total.httpBusy = s.http->Busy();
  total.httpPeak = s.http->PeakBusy();
  return total;
}

}  // namespace mg::matchserver
