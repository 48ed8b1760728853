#include "MatchServer.h"

#include <asio.hpp>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AvatarHttp.h"
#include "ClusterLink.h"
#include "LogBudget.h"
#include "LogLimiter.h"
#include "Poller.h"
#include "ServerConnection.h"
#include "UserDirectory.h"
#include "net/JsonFields.h"
#include "net/JsonScanner.h"
#include "net/MyTools.h"
#include "net/NetThread.h"
#include "net/PEPkg.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::matchserver {
namespace {

constexpr int kCodeLogin = net::ReplyCode::kLoginOk;
constexpr int kCodeMatched = net::ReplyCode::kMatched;
constexpr int kCodeUnknownToken = net::ReplyCode::kUnknownToken;
constexpr int kCodeOpponentLeft = net::ReplyCode::kOpponentLeft;
// A login token longer than this is refused: the server keeps every connection's token.
constexpr std::size_t kMaxTokenBytes = 256;
// Failed logins of one address count together for this long.
constexpr auto kLoginFailureWindow = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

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

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

Clock::duration Span(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

using ConnPtr = std::shared_ptr<ServerConnection>;

struct Room {
  ConnPtr a, b;  // b is empty when the opponent is the bot
  bool aHere = false, bHere = false;
  std::vector<net::Bytes> toA, toB;  // relays for a member still on its way to this loop
  int botScore = 0;
  std::unique_ptr<asio::steady_timer> botTimer;
  int scoreA = 0, scoreB = 0;          // the last score each member sent
  bool finalA = false, finalB = false;  // that score was its round's last
  // Cluster mode: a room whose other player sits on another node (incarnation `peer`, connection
  // peerConn there); a is the player here, b is empty; scoreB and finalB are the peer's.
  std::string peer;
  int peerConn = 0;
};

// One event loop and what lives on it.
struct Shard {
  int index = 0;
  std::unique_ptr<net::NetThread> thread;
  std::unique_ptr<Poller> poller;
  std::map<int, ConnPtr> conns;  // settled on this loop, in connection order
  std::unordered_map<int, Room> rooms;  // looked up per relayed score
  std::unique_ptr<asio::steady_timer> sweep;
  std::vector<ConnPtr> dirty;  // connections with frames to flush after this round
  std::vector<ConnPtr> flushing;
  bool flushPosted = false;
  std::mt19937 rng{std::random_device{}()};
  asio::io_context& ctx() { return thread->context(); }
};

// A relayed score carries the score, the room and the final mark, not the sender's token.
net::Bytes ScoreRelay(int room, int score, bool final) {
  if (final) {
    net::ReqFinalScore relay;
    relay.roomId = room;
    relay.msg = score;
    relay.final = 1;
    return net::MyTools::MsgToBytes(relay);
  }
  net::ReqUpdateScore relay;
  relay.roomId = room;
  relay.msg = score;
  return net::MyTools::MsgToBytes(relay);
}

}  // namespace

struct MatchServer::Impl final : ConnectionHandler {
  ServerOptions options;
  LogSink log;
  std::function<void()> changed;  // see SetChangeHook
  UserDirectory users;
  std::string urlHost;
  int port = 0;
  int httpPort = 0;
  bool running = false;
  std::atomic<bool> stopping{false};  // completions after Stop() return at once

  std::unique_ptr<AvatarHttp> http;
  std::vector<std::unique_ptr<Shard>> shards;

  // The lobby: touched on loop 0 only.
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::deque<int> waiting;
  std::map<std::string, int> perAddress;
  // The session of each logged-in token: a second login ends the older one.
  std::unordered_map<std::string, ConnPtr> byToken;
  // Failed logins per address in the current window: each one is answered later than the last.
  struct Failures {
    int count = 0;
    Clock::time_point since;
  };
  std::unordered_map<std::string, Failures> loginFailures;
  int total = 0;
  int nextConn = 1;
  int nextRoom = 1;
  int nextRoomLoop = 0;
  std::unique_ptr<LogLimiter> refusals;
  std::unique_ptr<LogBudget> budget;  // lines about clients, per address and in all

  void Changed() {
    if (changed) changed();
  }

  Shard& lobby() { return *shards[0]; }
  Shard& shard(int i) { return *shards[static_cast<std::size_t>(i)]; }

  std::string Url(std::string_view name) const {
    return "http://" + urlHost + ":" + std::to_string(httpPort) + "/avatar/" + std::string(name) + ".png";
  }

  std::string Who(const ServerConnection& c) const {
    return "client #" + std::to_string(c.id()) + (c.loggedIn ? " (" + c.user.userName + ")" : "");
  }

  // A line about one client, within its own log budget and its address's.
  void Log(ServerConnection& c, const std::string& line) {
    switch (c.logLimit.Next(Clock::now())) {
      case LogLimiter::Verdict::Write: return LogFrom(c.address(), line);
      case LogLimiter::Verdict::WriteNotice:
        return LogFrom(c.address(), Who(c) + ": too many log lines; more are dropped for up to " +
                                        Seconds(options.logWindow) + " s");
      case LogLimiter::Verdict::Drop: return;
    }
  }

  // A line about a client at `address`, within the address's budget and the global one.
  void LogFrom(const std::string& address, const std::string& line) {
    std::optional<std::string> summary;
    bool write = budget->Allow(address, Clock::now(), summary);
    if (summary) log(*summary);
    if (write) log(line);
  }

  LogLimiter Limiter() const {
    return LogLimiter(options.logBurst, Span(options.logWindow));
  }

  // Runs fn on loop i unless the server is stopping.
  template <class F>
  void On(int i, F&& fn) {
    asio::post(shard(i).ctx(), [this, fn = std::forward<F>(fn)]() mutable {
      if (!stopping) fn();
    });
  }

  // --- accepting ---------------------------------------------------------------------------

  void Accept() {
    acceptor->async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
      if (stopping) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly rather than spin.
        log("accept failed: " + ec.message());
        acceptRetry->expires_after(std::chrono::milliseconds(100));
        acceptRetry->async_wait([this](const std::error_code& e) {
          if (!e && !stopping) Accept();
        });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  void Refuse(asio::ip::tcp::socket& socket, const std::string& why) {
    std::error_code ignored;
    socket.close(ignored);
    switch (refusals->Next(Clock::now())) {
      case LogLimiter::Verdict::Write: return log(why);
      case LogLimiter::Verdict::WriteNotice:
        return log("too many refused connections; more refusals are not logged for up to " +
                   Seconds(options.logWindow) + " s");
      case LogLimiter::Verdict::Drop: return;
    }
  }

  void Admit(asio::ip::tcp::socket socket) {
    std::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    std::string address = remote.address().to_string();
    if (auto it = perAddress.find(address); it != perAddress.end() && it->second >= options.maxPerAddress) {
      return Refuse(socket, "refused a connection from " + address + ": " + std::to_string(options.maxPerAddress) +
                                " connections from that address are open");
    }
    if (total >= options.maxConnections) {
      // The oldest connection that has not logged in makes room; logged-in players keep theirs.
      ConnPtr victim;
      for (auto& [id, c] : lobby().conns) {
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
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    int fd = socket.release(ec);
    if (ec) return;
    int id = nextConn++;
    auto conn = std::make_shared<ServerConnection>(fd, address, id, 0, *this, options.maxPendingBytes, Limiter());
    ++total;
    ++perAddress[address];
    lobby().conns[id] = conn;
    conn->Start(*lobby().poller);
    Changed();
  }

  // The lobby forgets a closed connection.
  void Forget(int id, const std::string& address, const std::optional<std::string>& token) {
    if (token)
      if (auto it = byToken.find(*token); it != byToken.end() && it->second->id() == id) byToken.erase(it);
    --total;
    if (auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    waiting.erase(std::remove(waiting.begin(), waiting.end(), id), waiting.end());
    if (cluster) ClusterForget(id);  // cluster mode
  }

  // --- timeouts ----------------------------------------------------------------------------

  Clock::duration SweepEvery() const {
    double shortest = std::min({options.frameTimeout, options.loginTimeout, options.idleTimeout});
    return Span(std::clamp(shortest / 4, 0.001, 1.0));
  }

  void Sweep(Shard& s) {
    s.sweep->expires_after(SweepEvery());
    s.sweep->async_wait([this, &s](const std::error_code& ec) {
      if (ec || stopping) return;
      auto now = Clock::now();
      std::vector<std::pair<ConnPtr, std::string>> late;
      for (auto& [id, c] : s.conns) {
        if (auto start = c->frameStart(); start && now - *start > Span(options.frameTimeout)) {
          late.emplace_back(c, "frame not finished within " + Seconds(options.frameTimeout) + " s");
        } else if (!c->loggedIn && now - c->connectedAt() > Span(options.loginTimeout)) {
          late.emplace_back(c, "no login within " + Seconds(options.loginTimeout) + " s");
        } else if (c->loggedIn && now - c->lastByte() > Span(options.idleTimeout)) {
          late.emplace_back(c, "idle for " + Seconds(options.idleTimeout) + " s");
        }
      }
      for (auto& [c, why] : late) c->Close(why);
      if (s.index == 0) {
        if (auto summary = budget->Flush(now)) log(*summary);
        std::erase_if(loginFailures, [&](const auto& f) { return now - f.second.since > kLoginFailureWindow; });
      }
      Sweep(s);
    });
  }

  // --- moving between loops ----------------------------------------------------------------

  void OnWantsFlush(ServerConnection& c) override {
    Shard& s = shard(c.loop());
    s.dirty.push_back(c.shared_from_this());
    // Inside a round of reads the poller flushes when the round ends; otherwise (timers, moves)
    // a flush is posted.
    if (s.flushPosted || s.poller->InRound()) return;
    s.flushPosted = true;
    asio::post(s.ctx(), [this, &s] {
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

  void OnDeparting(ServerConnection& c) override {
    shard(c.loop()).conns.erase(c.id());
    Changed();
  }

  void OnFrameUnderWay(ServerConnection&) override { Changed(); }

  void OnArrived(ServerConnection& c) override {
    Shard& s = shard(c.loop());
    if (stopping) return c.Close("server stopping");
    s.conns[c.id()] = c.shared_from_this();
    Changed();
    if (c.superseded) return Supersede(c);
    if (c.roomId < 0) return;
    auto it = s.rooms.find(c.roomId);
    if (it == s.rooms.end() || c.roomLoop != s.index) {
      c.roomId = -1;  // it closed while the player was on the way
      return;
    }
    Room& r = it->second;
    bool isA = r.a.get() == &c;
    (isA ? r.aHere : r.bHere) = true;
    for (auto& f : isA ? r.toA : r.toB) SendFrame(c, std::move(f));
    (isA ? r.toA : r.toB).clear();
  }

  // --- frames ------------------------------------------------------------------------------

  bool OnFrame(ServerConnection& c, net::CMD cmd, std::span<const std::uint8_t> body) override {
    if (c.refused) return false;  // its answer is on the way; nothing more is read
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Records are read in place (no JSON tree per frame), every member checked.
    constexpr auto kEvery = net::Members::Every;
    try {
      switch (cmd) {
        case net::CMD::Login: return Login(c, net::ReqLogin::Parse(text, kEvery), body);
        case net::CMD::ReqMatch: return Match(c, net::ReqMatch::Parse(text, kEvery), body);
        case net::CMD::ReqSyncGameScore: Score(c, net::ReqFinalScore::Parse(text, kEvery)); return true;
        case net::CMD::ReqGameOver: GameOver(c, net::ReqGameOver::Parse(text, kEvery)); return true;
        default: {
          // Not read, but it must still be a JSON object like every other body.
          net::JsonScanner scan(text);
          std::string_view name;
          net::JsonToken value;
          while (scan.Next(name, value)) {
          }
          Log(c, Who(c) + ": ignored a frame of command " + net::CmdName(cmd));
          return true;
        }
      }
    } catch (const net::RecordError& e) {
      c.Close(std::string("bad body: ") + e.what());
      return false;
    }
  }

  void OnClosed(ServerConnection& c, const std::string& reason) override {
    Shard& s = shard(c.loop());
    s.conns.erase(c.id());
    if (c.roomId >= 0) {
      if (c.roomLoop == c.loop()) {
        CloseRoom(s, c.roomId, "its player left", c.id());
      } else {
        int room = c.roomId, loop = c.roomLoop, id = c.id();
        On(loop, [this, room, loop, id] { CloseRoom(shard(loop), room, "its player left", id); });
      }
      c.roomId = -1;
    }
    c.waiting = false;
    std::optional<std::string> token = c.loggedIn ? c.token : std::nullopt;
    if (c.loop() == 0) {
      Forget(c.id(), c.address(), token);
    } else {
      On(0, [this, id = c.id(), address = c.address(), token] { Forget(id, address, token); });
    }
    Changed();
    if (c.droppedScores > 0)
      log(Who(c) + ": dropped " + std::to_string(c.droppedScores) + " scores for a room it was not in");
    LogFrom(c.address(), Who(c) + " disconnected: " + reason);
  }

  // Sends a frame the server built, within the size a receiver accepts.
  void SendFrame(ServerConnection& c, net::Bytes frame) {
    if (frame.size() - net::kHeadSize > static_cast<std::size_t>(net::PEPkg::kMaxBodyLen)) {
      Log(c, Who(c) + ": not sent: a reply of " + std::to_string(frame.size() - net::kHeadSize) +
                 " bytes is over the limit of " + std::to_string(net::PEPkg::kMaxBodyLen) + " bytes");
      return;
    }
    c.Send(std::move(frame));
  }

  void SendCode(ServerConnection& c, int code, const char* msg, std::optional<std::string> data) {
    net::RspOnlyCode r;
    r.code = code;
    r.msg = msg;
    r.data = std::move(data);
    SendFrame(c, net::MyTools::Frame(static_cast<std::uint8_t>(net::CMD::RspOnlyCode), r.ToJsonText()));
  }

  // The checks every request after the login passes: a logged-in sender, in the room the request
  // names (when it names one), carrying its own token. A request that fails one is dropped with a
  // log line saying which.
  bool Admits(ServerConnection& c, const char* what, const std::optional<std::string>& token,
              std::optional<int> roomId = std::nullopt, bool countOnly = false) {
    if (!c.loggedIn) {
      Log(c, Who(c) + ": dropped " + what + " from a connection that never logged in");
      return false;
    }
    if (roomId && (c.roomId < 0 || c.roomId != *roomId)) {
      // A survivor keeps sending scores for a room its opponent closed: counted, reported once
      // when the connection ends.
      if (countOnly && c.roomId < 0 && *roomId == c.lastRoomId) {
        ++c.droppedScores;
        return false;
      }
      Log(c, Who(c) + ": dropped " + what + " for room " + std::to_string(*roomId) + ", which it is not in");
      return false;
    }
    if (token != c.token) {
      Log(c, Who(c) + ": dropped " + what + " carrying another player's token");
      return false;
    }
    return true;
  }

  // Moves c to loop 0 with the frame it is handling, which is handled again there.
  bool ToLobby(ServerConnection& c, net::CMD cmd, std::span<const std::uint8_t> body) {
    c.Carry(cmd, body);
    c.MoveTo(*lobby().poller, 0);
    return false;
  }

  bool Login(ServerConnection& c, const net::ReqLogin& r, std::span<const std::uint8_t> body) {
    if (r.token && r.token->size() > kMaxTokenBytes) {
      c.Close("bad body: token longer than " + std::to_string(kMaxTokenBytes) + " bytes");
      return false;
    }
    if (c.loop() != 0) {
      Leave(c, "its player logged in again");
      return ToLobby(c, net::CMD::Login, body);
    }
    Leave(c, "its player logged in again");
    if (cluster) return ClusterLogin(c, r);  // cluster mode
    auto user = users.Lookup(r.token, c.id());
    if (!user) {
      // One answer, then the connection ends: a guessed token gets nothing more to go on, and
      // from an address that failed before, it gets it later each time.
      c.loggedIn = false;
      c.refused = true;
      Log(c, Who(c) + ": refused a login with an unknown token");
      double delay = FailureDelay(c.address());
      if (delay <= 0) {
        Refuse(c);
      } else {
        c.loginDelay = std::make_unique<asio::steady_timer>(lobby().ctx());
        c.loginDelay->expires_after(Span(delay));
        c.loginDelay->async_wait([this, id = c.id()](const std::error_code& ec) {
          if (ec || stopping) return;
          if (auto it = lobby().conns.find(id); it != lobby().conns.end()) Refuse(*it->second);
        });
      }
      return false;
    }
    if (c.loggedIn && c.token)
      if (auto it = byToken.find(*c.token); it != byToken.end() && it->second.get() == &c) byToken.erase(it);
    c.loggedIn = true;
    c.token = r.token;
    c.user = *user;
    if (r.token) {
      ConnPtr& holder = byToken[*r.token];
      if (holder && holder.get() != &c) {
        // The older session ends, wherever it is: its loop finds it, or it finds out on arrival.
        holder->superseded = true;
        for (auto& sh : shards) {
          int loop = sh->index, id = holder->id();
          On(loop, [this, loop, id] {
            auto it = shard(loop).conns.find(id);
            if (it != shard(loop).conns.end()) Supersede(*it->second);
          });
        }
      }
      holder = c.shared_from_this();
    }
    Log(c, Who(c) + " logged in");
    SendCode(c, kCodeLogin, "login ok", std::nullopt);
    return true;
  }

  // How long the answer to a failed login from `address` waits: nothing for the first failure of
  // a window, then loginFailDelay doubling with each further one, up to loginFailMaxDelay.
  double FailureDelay(const std::string& address) {
    auto now = Clock::now();
    Failures& f = loginFailures[address];
    if (f.count == 0 || now - f.since > kLoginFailureWindow) f = {0, now};
    int before = f.count++;
    if (before == 0) return 0;
    return std::min(options.loginFailMaxDelay, options.loginFailDelay * std::ldexp(1.0, std::min(before - 1, 30)));
  }

  void Refuse(ServerConnection& c) {
    SendCode(c, kCodeUnknownToken, "unknown token", std::nullopt);
    c.CloseWhenSent("login refused");
  }

  bool Match(ServerConnection& c, const net::ReqMatch& r, std::span<const std::uint8_t> body) {
    if (!Admits(c, "ReqMatch", r.token)) return true;
    if (c.waiting) return true;  // already queued; a repeated request changes nothing
    if (c.roomId >= 0) CloseRoom(shard(c.loop()), c.roomId, "a player asked for a new match", c.id());
    if (c.loop() != 0) return ToLobby(c, net::CMD::ReqMatch, body);
    if (cluster) return ClusterMatch(c);  // cluster mode
    while (!waiting.empty()) {
      int other = waiting.front();
      waiting.pop_front();
      auto it = lobby().conns.find(other);
      // Never against himself: an older session of the same token is on its way out.
      if (it != lobby().conns.end() && it->second->open() && it->second->waiting && !it->second->superseded &&
          it->second->token != c.token) {
        Pair(*it->second, c, nextRoom++);
        return !c.moving();
      }
    }
    c.waiting = true;
    waiting.push_back(c.id());
    Log(c, Who(c) + " waits for an opponent");
    if (options.botAfter > 0) {
      c.botWait = std::make_unique<asio::steady_timer>(lobby().ctx());
      c.botWait->expires_after(Span(options.botAfter));
      c.botWait->async_wait([this, id = c.id()](const std::error_code& ec) {
        if (ec || stopping) return;
        auto it = lobby().conns.find(id);
        if (it == lobby().conns.end() || !it->second->waiting) return;
        ConnPtr w = it->second;
        Unqueue(*w);
        PairWithBot(*w, nextRoom++);
      });
    }
    return true;
  }

  net::RspMatch Describe(const UserInfo& u, int roomId) const {
    net::RspMatch m;
    m.roomId = roomId;
    m.gender = u.gender;
    m.userName = u.userName;
    if (u.avatar.empty())
      m.avatar = Url(u.gender == 1 ? "male" : "female");
    else
      m.avatar = u.avatar.find("://") == std::string::npos ? Url(u.avatar) : u.avatar;
    return m;
  }

  int NextRoomLoop() {
    int loop = nextRoomLoop;
    nextRoomLoop = (nextRoomLoop + 1) % static_cast<int>(shards.size());
    return loop;
  }

  // Cluster mode: the opponent of a room half on another node.
  struct Remote {
    std::string peer;
    int peerConn;  // no default member initializer: the struct is a default argument below
  };

  // Opens room `id` on loop `loop` for a and b (b empty: the bot, or the remote opponent); both
  // move there.
  void OpenRoom(int id, int loop, const ConnPtr& a, const ConnPtr& b, Remote remote = {{}, 0}) {
    for (const ConnPtr& c : {a, b}) {
      if (!c) continue;
      c->waiting = false;
      c->botWait.reset();
      c->roomId = id;
      c->lastRoomId = id;
      c->roomLoop = loop;
    }
    auto open = [this, id, loop, a, b, here = loop == 0, remote = std::move(remote)] {
      Shard& s = shard(loop);
      Room& r = s.rooms[id];
      r.a = a;
      r.b = b;
      r.aHere = here;
      r.bHere = here && b;
      if (!remote.peer.empty()) return ClusterOpened(s, id, remote);  // cluster mode
      if (!b) {
        r.botTimer = std::make_unique<asio::steady_timer>(s.ctx());
        BotTick(s, id);
      }
      Changed();
    };
    if (loop == 0) {
      open();
      return;
    }
    On(loop, std::move(open));  // queued before the players' arrivals
    a->MoveTo(*shard(loop).poller, loop);
    if (b) b->MoveTo(*shard(loop).poller, loop);
  }

  void Pair(ServerConnection& a, ServerConnection& b, int id) {
    int loop = NextRoomLoop();
    Log(a, "room " + std::to_string(id) + ": " + Who(a) + " against " + Who(b));
    SendCode(a, kCodeMatched, "match ok", Describe(b.user, id).ToJsonText());
    SendCode(b, kCodeMatched, "match ok", Describe(a.user, id).ToJsonText());
    OpenRoom(id, loop, a.shared_from_this(), b.shared_from_this());
  }

  void PairWithBot(ServerConnection& c, int id) {
    int loop = NextRoomLoop();
    Log(c, "room " + std::to_string(id) + ": " + Who(c) + " against the bot");
    UserInfo bot{"Bot", 1, "bot"};
    SendCode(c, kCodeMatched, "match ok", Describe(bot, id).ToJsonText());
    OpenRoom(id, loop, c.shared_from_this(), nullptr);
  }

  void BotTick(Shard& s, int roomId) {
    auto it = s.rooms.find(roomId);
    if (it == s.rooms.end()) return;
    std::uniform_real_distribution<double> every(0.5 * options.botScoreEvery, 1.5 * options.botScoreEvery);
    it->second.botTimer->expires_after(Span(every(s.rng)));
    it->second.botTimer->async_wait([this, &s, roomId](const std::error_code& ec) {
      if (ec || stopping) return;
      auto r = s.rooms.find(roomId);
      if (r == s.rooms.end()) return;
      r->second.botScore += std::uniform_int_distribution<int>(1, 3)(s.rng);
      if (r->second.aHere) {
        net::ReqUpdateScore score;
        score.roomId = roomId;
        score.msg = r->second.botScore;
        SendFrame(*r->second.a, net::MyTools::MsgToBytes(score));
      }
      BotTick(s, roomId);
    });
  }

  void Score(ServerConnection& c, const net::ReqFinalScore& r) {
    if (!Admits(c, "a score", r.token, r.roomId, true)) return;
    Shard& s = shard(c.loop());
    auto found = s.rooms.find(c.roomId);
    if (found == s.rooms.end()) return;
    Room& room = found->second;
    bool fromA = room.a.get() == &c;
    bool final = r.final == 1;
    (fromA ? room.scoreA : room.scoreB) = r.msg;
    if (final) (fromA ? room.finalA : room.finalB) = true;
    if (!room.peer.empty()) return cluster->SendScore(room.peer, room.peerConn, c.roomId, r.msg, final);  // cluster mode
    const ConnPtr& other = fromA ? room.b : room.a;
    if (!other) {
      // The bot's round ends with the player's: its last score comes back marked.
      if (final && room.botTimer) {
        room.botTimer->cancel();
        room.botTimer.reset();
        net::ReqFinalScore last;
        last.roomId = c.roomId;
        last.msg = room.botScore;
        last.final = 1;
        SendFrame(c, net::MyTools::MsgToBytes(last));
      }
      return;
    }
    net::Bytes frame = ScoreRelay(r.roomId, r.msg, final);
    if (fromA ? room.bHere : room.aHere) {
      SendFrame(*other, std::move(frame));
    } else {
      (fromA ? room.toB : room.toA).push_back(std::move(frame));
    }
  }

  void GameOver(ServerConnection& c, const net::ReqGameOver& r) {
    if (!Admits(c, "ReqGameOver", r.token, r.roomId)) return;
    Log(c, "room " + std::to_string(r.roomId) + " over: winner " + std::to_string(r.winnerScore) + ", loser " +
               std::to_string(r.loserScore));
    CloseRoom(shard(c.loop()), r.roomId, "game over", c.id());
  }

  // --- leaving -----------------------------------------------------------------------------

  void Unqueue(ServerConnection& c) {
    c.waiting = false;
    c.botWait.reset();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), c.id()), waiting.end());
  }

  // On the loop c is on: its queue place (lobby) or its room (the room's loop) goes.
  void Leave(ServerConnection& c, const std::string& why) {
    if (c.waiting) Unqueue(c);
    if (c.roomId >= 0) CloseRoom(shard(c.loop()), c.roomId, why, c.id());
  }

  // An older session of a token that logged in again: told with ReplyCode::kUnknownToken, then closed.
  void Supersede(ServerConnection& c) {
    if (!c.open()) return;
    if (c.waiting && c.loop() == 0) Unqueue(c);
    SendCode(c, kCodeUnknownToken, "logged in elsewhere", std::nullopt);
    c.CloseWhenSent("its token logged in again");
  }

  // leaver: the id of the member whose leaving closes the room (0: none). Unless both members
  // had finished their round, the other one is told that its opponent left, and the room's
  // result is logged.
  void CloseRoom(Shard& s, int roomId, const std::string& why, int leaver = 0) {
    auto it = s.rooms.find(roomId);
    if (it == s.rooms.end()) return;
    Room room = std::move(it->second);
    s.rooms.erase(it);
    if (room.botTimer) room.botTimer->cancel();
    // A member still on its way finds the room gone when it arrives.
    if (room.aHere && room.a->roomId == roomId) room.a->roomId = -1;
    if (room.bHere && room.b->roomId == roomId) room.b->roomId = -1;
    if (cluster) ClusterClosed(roomId, room, leaver != 0 && !(room.finalA && room.finalB));  // cluster mode
    Changed();
    log("room " + std::to_string(roomId) + " closed: " + why);
    if (leaver == 0 || !room.b) return;
    bool aLeft = room.a->id() == leaver;
    const ConnPtr& stays = aLeft ? room.b : room.a;
    const ConnPtr& left = aLeft ? room.a : room.b;
    if (room.finalA && room.finalB) return;  // both saw the result already
    if (!(aLeft ? room.bHere : room.aHere) || !stays->open() || stays->superseded) return;
    int own = aLeft ? room.scoreB : room.scoreA, other = aLeft ? room.scoreA : room.scoreB;
    log("room " + std::to_string(roomId) + " over: " + Who(*stays) + " wins, its opponent " + Who(*left) +
        " left at " + std::to_string(own) + ":" + std::to_string(other));
    SendCode(*stays, kCodeOpponentLeft, "opponent left", std::nullopt);
  }
  // --- cluster mode (--redis) --------------------------------------------------------------
  // The lobby's shared part lives in the cluster store (ClusterLink): logins, the queue and room
  // ids go through it, on loop 0 as before; rooms with both players here relay as usual, rooms
  // whose opponent is on another node relay through the store's channels.

  std::unique_ptr<ClusterLink> cluster;
  struct ClusterSession {
    std::string token;  // asked for or held; released when the connection goes
    int serial = 0;     // the login under way: an older answer is ignored
    bool in = false;    // logged in
  };
  std::unordered_map<int, ClusterSession> clusterConns;  // loop 0
  int clusterSerial = 0;

  void StartCluster() {
    std::string node = options.nodeId;
    if (node.empty()) {
      // The host's name and the match port: unique on a machine, readable in the logs.
      char host[256] = {};
      ::gethostname(host, sizeof host - 1);
      for (char* p = host; *p; ++p)
        if (!ClusterLink::ValidNodeId(std::string_view(p, 1))) *p = '-';
      node = std::string(host).substr(0, 48) + ":" + std::to_string(port);
      if (!ClusterLink::ValidNodeId(node)) node = "node:" + std::to_string(port);
    }
    auto colon = options.redis.rfind(':');
    ClusterLink::Config config;
    config.host = options.redis.substr(0, colon);
    config.port = std::stoi(options.redis.substr(colon + 1));
    config.node = node;
    config.ttl = std::max(0.3, options.nodeTtl);
    config.password = options.redisPassword;
    ClusterLink::Events ev;
    ev.matched = [this](int conn, int room, std::string peer, int peerConn, std::string desc) {
      On(0, [=, this] { ClusterMatched(conn, room, peer, peerConn, desc); });
    };
    ev.scores = [this](int loop, std::vector<ClusterLink::Relay> scores) {
      On(loop, [this, loop, scores = std::move(scores)] { ClusterScores(shard(loop), scores); });
    };
    ev.left = [this](int loop, int room, bool tell, std::string why) {
      On(loop, [=, this] { ClusterPeerLeft(shard(loop), room, tell, why); });
    };
    ev.kicked = [this](int conn) {
      // The connection may sit on any loop.
      for (std::size_t i = 0; i < shards.size(); ++i)
        On(static_cast<int>(i), [this, i, conn] { ClusterKick(*shards[i], conn); });
    };
    ev.down = [this] {
      for (std::size_t i = 0; i < shards.size(); ++i) On(static_cast<int>(i), [this, i] { ClusterDown(*shards[i]); });
    };
    ev.joined = [this] { On(0, [this] { ClusterJoined(); }); };
    std::vector<std::pair<std::string, std::string>> profiles;
    for (const auto& [token, u] : users.entries()) {
      nlohmann::json p = {{"userName", u.userName}, {"gender", u.gender}, {"avatar", u.avatar}};
      profiles.emplace_back(token, p.dump());
    }
    cluster = std::make_unique<ClusterLink>(config, log, std::move(ev));
    cluster->Start(std::move(profiles), !options.usersFile.empty());
  }

  // A connection on loop 0 that is not on its way elsewhere.
  ConnPtr LobbyConn(int id) {
    auto it = lobby().conns.find(id);
    if (it == lobby().conns.end() || !it->second->open() || it->second->moving()) return nullptr;
    return it->second;
  }

  void ClusterRefuse(ServerConnection& c) {
    clusterConns[c.id()].token.clear();
    c.refused = true;
    Log(c, Who(c) + ": refused a login: the cluster store at " + cluster->Where() + " cannot be reached");
    SendCode(c, kCodeUnknownToken, "service unavailable", std::nullopt);
    c.CloseWhenSent("login refused: the cluster store cannot be reached");
  }

  bool ClusterLogin(ServerConnection& c, const net::ReqLogin& r) {
    ClusterSession& session = clusterConns[c.id()];
    if (!session.token.empty()) cluster->Release(session.token, c.id());
    session = {};
    session.serial = ++clusterSerial;
    c.loggedIn = false;
    if (!r.token) {
      ClusterUnknown(c);
      return false;
    }
    if (!cluster->Up()) {
      ClusterRefuse(c);
      return false;
    }
    session.token = *r.token;
    cluster->Login(*r.token, c.id(), [this, id = c.id(), serial = session.serial](ClusterLink::LoginResult res) {
      On(0, [this, id, serial, res = std::move(res)] { ClusterLoggedIn(id, serial, res); });
    });
    return true;
  }

  void ClusterLoggedIn(int id, int serial, const ClusterLink::LoginResult& res) {
    ConnPtr c = LobbyConn(id);
    auto session = clusterConns.find(id);
    if (!c || session == clusterConns.end() || session->second.serial != serial) return;
    if (res.status == ClusterLink::LoginStatus::Unreachable) return ClusterRefuse(*c);
    if (res.status == ClusterLink::LoginStatus::Unknown) {
      session->second.token.clear();
      return ClusterUnknown(*c);
    }
    UserInfo u;
    nlohmann::json p = nlohmann::json::parse(res.profile, nullptr, false);
    if (p.is_object()) {
      if (auto m = p.find("userName"); m != p.end() && m->is_string()) u.userName = m->get<std::string>();
      if (auto m = p.find("gender"); m != p.end() && m->is_number_integer()) u.gender = m->get<int>();
      if (auto m = p.find("avatar"); m != p.end() && m->is_string()) u.avatar = m->get<std::string>();
    }
    if (u.userName.empty()) u.userName = "Player " + std::to_string(id);
    session->second.in = true;
    c->loggedIn = true;
    c->token = session->second.token;
    c->user = std::move(u);
    Log(*c, Who(*c) + " logged in");
    SendCode(*c, kCodeLogin, "login ok", std::nullopt);
  }

  // An unknown token: refused as on one node, later each time from an address that failed before.
  void ClusterUnknown(ServerConnection& c) {
    c.loggedIn = false;
    c.refused = true;
    Log(c, Who(c) + ": refused a login with an unknown token");
    double delay = FailureDelay(c.address());
    if (delay <= 0) return Refuse(c);
    c.loginDelay = std::make_unique<asio::steady_timer>(lobby().ctx());
    c.loginDelay->expires_after(Span(delay));
    c.loginDelay->async_wait([this, id = c.id()](const std::error_code& ec) {
      if (ec || stopping) return;
      if (auto it = lobby().conns.find(id); it != lobby().conns.end()) Refuse(*it->second);
    });
  }

  void ClusterForget(int id) {
    auto it = clusterConns.find(id);
    if (it == clusterConns.end()) return;
    if (!it->second.token.empty()) cluster->Release(it->second.token, id);
    clusterConns.erase(it);
  }

  bool ClusterMatch(ServerConnection& c) {
    c.waiting = true;
    int id = c.id();
    int serial = clusterConns[id].serial;
    cluster->Enqueue(*c.token, id, Describe(c.user, 0).ToJsonText(), [this, id, serial](ClusterLink::PairResult res) {
      On(0, [this, id, serial, res = std::move(res)] { ClusterPaired(id, serial, res); });
    });
    return true;
  }

  // c waits (for a paired player, so long as its login is the same one).
  bool StillWaiting(const ConnPtr& c, int serial = -1) {
    if (!c || !c->waiting || !c->loggedIn) return false;
    auto s = clusterConns.find(c->id());
    return s != clusterConns.end() && (serial < 0 || s->second.serial == serial);
  }

  void ClusterPaired(int id, int serial, const ClusterLink::PairResult& res) {
    ConnPtr c = LobbyConn(id);
    bool here = StillWaiting(c, serial);
    switch (res.status) {
      case ClusterLink::PairStatus::Unreachable:
        // It stays waiting here and is queued again when the store is back.
        if (here) Log(*c, Who(*c) + ": not queued: the cluster store at " + cluster->Where() + " cannot be reached");
        return;
      case ClusterLink::PairStatus::NotLive: return;  // its token logged in elsewhere; it is being told
      case ClusterLink::PairStatus::Queued:
        if (here) {
          Log(*c, Who(*c) + " waits for an opponent");
          ClusterBotWait(*c);
        }
        return;
      case ClusterLink::PairStatus::Paired: break;
    }
    if (res.local) {
      ConnPtr o = LobbyConn(res.peerConn);
      bool otherHere = StillWaiting(o);
      if (here && otherHere) return Pair(*o, *c, res.room);
      cluster->CloseRoom(res.room);
      if (here) ClusterMatch(*c);
      if (otherHere) ClusterMatch(*o);
      return;
    }
    if (!here) {
      cluster->SendLeft(res.peer, res.peerConn, res.room, true);
      cluster->CloseRoom(res.room);
      return;
    }
    OpenRemote(*c, res.room, res.peer, res.peerConn, res.peerDesc);
  }

  // Another node paired a player waiting here.
  void ClusterMatched(int id, int room, const std::string& peer, int peerConn, const std::string& desc) {
    ConnPtr c = LobbyConn(id);
    if (!StillWaiting(c)) return cluster->SendLeft(peer, peerConn, room, true);
    OpenRemote(*c, room, peer, peerConn, desc);
  }

  void OpenRemote(ServerConnection& c, int room, const std::string& peer, int peerConn, const std::string& desc) {
    net::RspMatch m;
    try {
      m = net::RspMatch::Parse(desc, net::Members::Every);
    } catch (const net::RecordError&) {
      m.userName = "?";
    }
    m.roomId = room;
    Log(c, "room " + std::to_string(room) + ": " + Who(c) + " against " + m.userName.value_or("?") + " on node " +
               peer.substr(0, peer.rfind('~')));
    SendCode(c, kCodeMatched, "match ok", m.ToJsonText());
    OpenRoom(room, NextRoomLoop(), c.shared_from_this(), nullptr, Remote{peer, peerConn});
  }

  // On the room's loop: the half of a cross-node room is in place; relays come here from now on.
  void ClusterOpened(Shard& s, int id, const Remote& remote) {
    Room& r = s.rooms[id];
    r.peer = remote.peer;
    r.peerConn = remote.peerConn;
    Changed();
    ClusterLink::Early early = cluster->Track(id, s.index, remote.peer);
    ClusterScores(s, early.scores);
    if (early.left) ClusterPeerLeft(s, id, early.tell, "the opponent left");
  }

  void ClusterBotWait(ServerConnection& c) {
    if (options.botAfter <= 0) return;
    c.botWait = std::make_unique<asio::steady_timer>(lobby().ctx());
    c.botWait->expires_after(Span(options.botAfter));
    c.botWait->async_wait([this, id = c.id()](const std::error_code& ec) {
      if (ec || stopping || !StillWaiting(LobbyConn(id))) return;
      cluster->TakeForBot(id, [this, id](int room) {
        On(0, [this, id, room] {
          if (room <= 0) return;  // it is being paired, or the store is away
          ConnPtr w = LobbyConn(id);
          if (!StillWaiting(w)) return cluster->CloseRoom(room);
          Unqueue(*w);
          PairWithBot(*w, room);
        });
      });
    });
  }

  void ClusterScores(Shard& s, const std::vector<ClusterLink::Relay>& scores) {
    for (const auto& sc : scores) {
      auto it = s.rooms.find(sc.room);
      if (it == s.rooms.end() || it->second.peer.empty() || it->second.a->id() != sc.conn) continue;
      Room& room = it->second;
      room.scoreB = sc.score;
      if (sc.final) room.finalB = true;
      net::Bytes frame = ScoreRelay(sc.room, sc.score, sc.final);
      if (room.aHere) {
        SendFrame(*room.a, std::move(frame));
      } else {
        room.toA.push_back(std::move(frame));
      }
    }
  }

  // The opponent of a cross-node room is gone (left, or its node): the player here is told.
  void ClusterPeerLeft(Shard& s, int roomId, bool tell, const std::string& why) {
    auto it = s.rooms.find(roomId);
    if (it == s.rooms.end() || it->second.peer.empty()) return;
    Room& r = it->second;
    r.peer.clear();  // nothing to tell back
    // As in a room on one node: no word once both rounds are over.
    if (tell && r.aHere && !(r.finalA && r.finalB)) SendCode(*r.a, kCodeOpponentLeft, "opponent left", std::nullopt);
    CloseRoom(s, roomId, why);
  }

  void ClusterClosed(int roomId, const Room& room, bool tell) {
    if (!room.peer.empty()) {
      cluster->Untrack(roomId);
      cluster->SendLeft(room.peer, room.peerConn, roomId, tell);
    }
    cluster->CloseRoom(roomId);
  }

  void ClusterKick(Shard& s, int id) {
    auto it = s.conns.find(id);
    if (it == s.conns.end() || !it->second->loggedIn || !it->second->open()) return;
    ServerConnection& c = *it->second;
    Log(c, Who(c) + ": logged in elsewhere");
    SendCode(c, kCodeUnknownToken, "logged in elsewhere", std::nullopt);
    c.CloseWhenSent("its token logged in elsewhere");
  }

  // The node's incarnation ended: its cross-node rooms cannot relay any more.
  void ClusterDown(Shard& s) {
    std::vector<int> remote;
    for (const auto& [id, r] : s.rooms)
      if (!r.peer.empty()) remote.push_back(id);
    for (int id : remote) ClusterPeerLeft(s, id, true, "the cluster store cannot be reached");
  }

  // A new incarnation: the sessions held here are taken back and the waiting players queued again.
  void ClusterJoined() {
    for (const auto& [id, session] : clusterConns) {
      if (!session.in || session.token.empty()) continue;
      cluster->Reclaim(session.token, id, [this, id = id](bool kept) {
        if (kept) return;
        for (std::size_t i = 0; i < shards.size(); ++i)
          On(static_cast<int>(i), [this, i, id] { ClusterKick(*shards[i], id); });
      });
    }
    for (auto& [id, c] : lobby().conns)
      if (StillWaiting(c) && c->open() && !c->moving()) ClusterMatch(*c);
  }
};

MatchServer::MatchServer(ServerOptions options, LogSink log) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->log = log ? std::move(log) : LogSink(StderrLine);
}

MatchServer::~MatchServer() { Stop(); }

void MatchServer::Start() {
  Impl& s = *impl_;
  if (s.running) throw std::runtime_error("already started");
  if (!s.options.usersFile.empty()) s.users = UserDirectory::Load(s.options.usersFile);

  std::error_code ec;
  auto addr = asio::ip::make_address_v4(s.options.host, ec);
  if (ec) throw std::runtime_error("'" + s.options.host + "' is not a numeric IPv4 address");
  s.urlHost = addr.is_unspecified() ? "127.0.0.1" : addr.to_string();

  s.stopping = false;
  s.refusals = std::make_unique<LogLimiter>(s.Limiter());
  s.budget = std::make_unique<LogBudget>(s.options.logAddressBurst, s.options.logGlobalBurst, Span(s.options.logWindow));
  int loops = std::max(1, s.options.ioThreads);
  for (int i = 0; i < loops; ++i) {
    auto shard = std::make_unique<Shard>();
    shard->index = i;
    shard->thread = std::make_unique<net::NetThread>();
    shard->sweep = std::make_unique<asio::steady_timer>(shard->ctx());
    shard->poller = std::make_unique<Poller>(shard->ctx());
    shard->poller->OnRoundEnd([&s, sh = shard.get()] { s.FlushDirty(*sh); });
    s.shards.push_back(std::move(shard));
  }
  s.acceptor = std::make_unique<asio::ip::tcp::acceptor>(s.lobby().ctx());
  s.acceptRetry = std::make_unique<asio::steady_timer>(s.lobby().ctx());
  asio::ip::tcp::endpoint endpoint(addr, static_cast<std::uint16_t>(s.options.port));
  auto fail = [&](const std::string& what) {
    s.acceptor.reset();
    s.acceptRetry.reset();
    for (auto& shard : s.shards) {
      shard->sweep.reset();
      shard->poller.reset();
    }
    s.shards.clear();
    throw std::runtime_error("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " +
                             what);
  };
  s.acceptor->open(endpoint.protocol(), ec);
  if (!ec) s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
  s.port = s.acceptor->local_endpoint().port();

  AvatarHttp::Limits limits;
  limits.maxConnections = s.options.httpMaxConnections;
  limits.readTimeout = s.options.httpReadTimeout;
  limits.writeTimeout = s.options.httpWriteTimeout;
  limits.requestTimeout = s.options.httpRequestTimeout;
  s.http = std::make_unique<AvatarHttp>(s.log, limits, s.changed);
  try {
    s.httpPort = s.http->Start(s.options.host, s.options.httpPort);
  } catch (const std::exception& e) {
    s.http.reset();
    fail(e.what());
  }
  s.running = true;
  if (!s.options.redis.empty()) s.StartCluster();  // cluster mode
  for (auto& shard : s.shards) {
    Shard* sh = shard.get();
    asio::post(sh->ctx(), [&s, sh] {
      sh->poller->Start();
      s.Sweep(*sh);
    });
  }
  asio::post(s.lobby().ctx(), [&s] { s.Accept(); });
  s.log("listening on " + s.options.host + ":" + std::to_string(s.port) +
        (s.options.botAfter > 0 ? ", bot after " + Seconds(s.options.botAfter) + " s" : "") +
        (loops > 1 ? ", " + std::to_string(loops) + " I/O threads" : "") +
        (s.cluster ? ", node " + s.cluster->Node() + " of the cluster at " + s.cluster->Where() : ""));
}

void MatchServer::Stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.running = false;
  s.http->Stop();
  s.stopping = true;
  // Each loop closes what lives on it, on its own thread, while every loop is still alive.
  for (auto& shard : s.shards) {
    Shard* sh = shard.get();
    std::promise<void> done;
    asio::post(sh->ctx(), [&s, sh, &done] {
      auto conns = sh->conns;
      for (auto& [id, c] : conns) c->Close("server stopping");
      sh->rooms.clear();
      sh->dirty.clear();
      sh->flushing.clear();
      sh->sweep.reset();
      sh->poller.reset();
      if (sh->index == 0) {
        s.waiting.clear();
        s.acceptor.reset();
        s.acceptRetry.reset();
      }
      done.set_value();
    });
    done.get_future().wait();
  }
  // Cluster mode: the relays handed over go out, then the node leaves the store.
  if (s.cluster) s.cluster->Stop();
  // Joins the loops; completions still queued are dropped unrun.
  for (auto& shard : s.shards) shard->thread.reset();
  s.cluster.reset();
  s.shards.clear();
  s.http.reset();
}

int MatchServer::Port() const { return impl_->port; }
int MatchServer::HttpPort() const { return impl_->httpPort; }
std::string MatchServer::AvatarUrl(std::string_view name) const { return impl_->Url(name); }

void MatchServer::SetChangeHook(std::function<void()> hook) {
  if (impl_->running) throw std::runtime_error("the change hook is set before Start()");
  impl_->changed = std::move(hook);
}

ServerStats MatchServer::Stats() const {
  Impl& s = *impl_;
  ServerStats total;
  if (!s.running) return total;
  for (auto& shard : s.shards) {
    Shard* sh = shard.get();
    std::promise<ServerStats> got;
    asio::post(sh->ctx(), [sh, &got] {
      ServerStats st;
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
