#include "MatchServer.h"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include "AvatarHttp.h"
#include "ServerConnection.h"
#include "UserDirectory.h"
#include "net/JsonFields.h"
#include "net/MyTools.h"
#include "net/NetThread.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::matchserver {
namespace {

constexpr int kCodeLogin = 10020;
constexpr int kCodeMatched = 10021;
constexpr int kCodeUnknownToken = 10040;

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

struct Room {
  int a = 0;  // connection ids; b is 0 when the opponent is the bot
  int b = 0;
  int botScore = 0;
  std::shared_ptr<asio::steady_timer> botTimer;
};

}  // namespace

struct MatchServer::Impl final : ConnectionHandler {
  ServerOptions options;
  LogSink log;
  UserDirectory users;
  std::string urlHost;
  int port = 0;
  int httpPort = 0;
  bool running = false;
  bool stopping = false;  // loop thread: completions after Stop() return at once

  std::unique_ptr<AvatarHttp> http;
  std::unique_ptr<net::NetThread> net;  // the rest is touched on its thread only
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::map<int, std::shared_ptr<ServerConnection>> conns;
  std::deque<int> waiting;
  std::map<int, Room> rooms;
  int nextConn = 1;
  int nextRoom = 1;
  std::mt19937 rng{std::random_device{}()};

  std::string Url(std::string_view name) const {
    return "http://" + urlHost + ":" + std::to_string(httpPort) + "/avatar/" + std::string(name) + ".png";
  }

  std::string Who(const ServerConnection& c) const {
    return "client #" + std::to_string(c.id()) + (c.loggedIn ? " (" + c.user.userName + ")" : "");
  }

  ServerConnection* Find(int id) {
    auto it = conns.find(id);
    return it == conns.end() ? nullptr : it->second.get();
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
      std::error_code ignored;
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      int id = nextConn++;
      auto conn = std::make_shared<ServerConnection>(std::move(socket), id, *this);
      conns[id] = conn;
      conn->Start();
      Accept();
    });
  }

  // --- frames ------------------------------------------------------------------------------

  void OnFrame(ServerConnection& c, net::CMD cmd, net::Bytes body) override {
    std::string text(body.begin(), body.end());
    try {
      nlohmann::json j = net::JsonFields::ParseObject(text);
      switch (cmd) {
        case net::CMD::Login: return Login(c, net::ReqLogin::FromJson(j));
        case net::CMD::ReqMatch: return Match(c, net::ReqMatch::FromJson(j));
        case net::CMD::ReqSyncGameScore: return Score(c, net::ReqUpdateScore::FromJson(j));
        case net::CMD::ReqGameOver: return GameOver(c, net::ReqGameOver::FromJson(j));
        default:
          log(Who(c) + ": ignored a frame of command " + net::CmdName(cmd));
          return;
      }
    } catch (const net::RecordError& e) {
      c.Close(std::string("bad body: ") + e.what());
    }
  }

  void OnClosed(ServerConnection& c, const std::string& reason) override {
    Leave(c, "its player left");
    log(Who(c) + " disconnected: " + reason);
    conns.erase(c.id());
  }

  void SendCode(ServerConnection& c, int code, const char* msg, std::optional<std::string> data) {
    net::RspOnlyCode r;
    r.code = code;
    r.msg = msg;
    r.data = std::move(data);
    c.Send(net::MyTools::Frame(static_cast<std::uint8_t>(net::CMD::RspOnlyCode), r.ToJsonText()));
  }

  bool SameToken(const ServerConnection& c, const std::optional<std::string>& token, const char* what) {
    if (token == c.token) return true;
    log(Who(c) + ": dropped " + what + " carrying another player's token");
    return false;
  }

  void Login(ServerConnection& c, const net::ReqLogin& r) {
    Leave(c, "its player logged in again");
    auto user = users.Lookup(r.token, c.id());
    if (!user) {
      // One answer, then the connection ends: a guessed token gets nothing more to go on.
      c.loggedIn = false;
      log(Who(c) + ": refused a login with an unknown token");
      SendCode(c, kCodeUnknownToken, "unknown token", std::nullopt);
      c.CloseWhenSent("login refused");
      return;
    }
    c.loggedIn = true;
    c.token = r.token;
    c.user = *user;
    log(Who(c) + " logged in");
    SendCode(c, kCodeLogin, "login ok", std::nullopt);
  }

  void Match(ServerConnection& c, const net::ReqMatch& r) {
    if (!c.loggedIn) {
      log(Who(c) + ": dropped ReqMatch from a connection that never logged in");
      return;
    }
    if (!SameToken(c, r.token, "ReqMatch")) return;
    if (c.waiting) return;  // already queued; a repeated request changes nothing
    if (c.roomId >= 0) CloseRoom(c.roomId, "a player asked for a new match");
    while (!waiting.empty()) {
      int other = waiting.front();
      waiting.pop_front();
      if (ServerConnection* o = Find(other); o && o->open() && o->waiting) {
        Pair(*o, c);
        return;
      }
    }
    c.waiting = true;
    waiting.push_back(c.id());
    log(Who(c) + " waits for an opponent");
    if (options.botAfter > 0) {
      c.botTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(options.botAfter)));
      int id = c.id();
      c.botTimer.async_wait([this, id](const std::error_code& ec) {
        if (ec || stopping) return;
        ServerConnection* w = Find(id);
        if (!w || !w->waiting) return;
        Unqueue(*w);
        PairWithBot(*w);
      });
    }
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

  void Pair(ServerConnection& a, ServerConnection& b) {
    int id = nextRoom++;
    rooms[id] = Room{a.id(), b.id(), 0, nullptr};
    for (ServerConnection* c : {&a, &b}) {
      c->waiting = false;
      c->botTimer.cancel();
      c->roomId = id;
    }
    log("room " + std::to_string(id) + ": " + Who(a) + " against " + Who(b));
    SendCode(a, kCodeMatched, "match ok", Describe(b.user, id).ToJsonText());
    SendCode(b, kCodeMatched, "match ok", Describe(a.user, id).ToJsonText());
  }

  void PairWithBot(ServerConnection& c) {
    int id = nextRoom++;
    Room room{c.id(), 0, 0, std::make_shared<asio::steady_timer>(net->context())};
    rooms[id] = room;
    c.roomId = id;
    log("room " + std::to_string(id) + ": " + Who(c) + " against the bot");
    UserInfo bot{"Bot", 1, "bot"};
    SendCode(c, kCodeMatched, "match ok", Describe(bot, id).ToJsonText());
    BotTick(id);
  }

  void BotTick(int roomId) {
    auto it = rooms.find(roomId);
    if (it == rooms.end()) return;
    std::uniform_real_distribution<double> every(0.5 * options.botScoreEvery, 1.5 * options.botScoreEvery);
    auto timer = it->second.botTimer;
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(every(rng))));
    timer->async_wait([this, roomId](const std::error_code& ec) {
      if (ec || stopping) return;
      auto r = rooms.find(roomId);
      if (r == rooms.end()) return;
      ServerConnection* c = Find(r->second.a);
      if (!c) return;
      r->second.botScore += std::uniform_int_distribution<int>(1, 3)(rng);
      net::ReqUpdateScore s;
      s.roomId = roomId;
      s.msg = r->second.botScore;
      c->Send(net::MyTools::MsgToBytes(s));
      BotTick(roomId);
    });
  }

  void Score(ServerConnection& c, const net::ReqUpdateScore& r) {
    if (!c.loggedIn) {
      log(Who(c) + ": dropped a score from a connection that never logged in");
      return;
    }
    if (c.roomId < 0 || c.roomId != r.roomId) {
      log(Who(c) + ": dropped a score for room " + std::to_string(r.roomId) + ", which it is not in");
      return;
    }
    if (!SameToken(c, r.token, "a score")) return;
    const Room& room = rooms.at(c.roomId);
    int otherId = room.a == c.id() ? room.b : room.a;
    if (otherId == 0) return;  // the bot does not listen
    if (ServerConnection* o = Find(otherId)) {
      // The relay carries the score and the room, not the sender's token.
      net::ReqUpdateScore relay;
      relay.roomId = r.roomId;
      relay.msg = r.msg;
      o->Send(net::MyTools::MsgToBytes(relay));
    }
  }

  void GameOver(ServerConnection& c, const net::ReqGameOver& r) {
    if (!c.loggedIn) {
      log(Who(c) + ": dropped ReqGameOver from a connection that never logged in");
      return;
    }
    if (c.roomId < 0 || c.roomId != r.roomId) {
      log(Who(c) + ": dropped ReqGameOver for room " + std::to_string(r.roomId) + ", which it is not in");
      return;
    }
    if (!SameToken(c, r.token, "ReqGameOver")) return;
    log("room " + std::to_string(r.roomId) + " over: winner " + std::to_string(r.winnerScore) + ", loser " +
        std::to_string(r.loserScore));
    CloseRoom(r.roomId, "game over");
  }

  // --- leaving -----------------------------------------------------------------------------

  void Unqueue(ServerConnection& c) {
    c.waiting = false;
    c.botTimer.cancel();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), c.id()), waiting.end());
  }

  void Leave(ServerConnection& c, const std::string& why) {
    if (c.waiting) Unqueue(c);
    if (c.roomId >= 0) CloseRoom(c.roomId, why);
  }

  void CloseRoom(int roomId, const std::string& why) {
    auto it = rooms.find(roomId);
    if (it == rooms.end()) return;
    Room room = it->second;
    rooms.erase(it);
    if (room.botTimer) room.botTimer->cancel();
    for (int id : {room.a, room.b}) {
      if (ServerConnection* c = Find(id); c && c->roomId == roomId) c->roomId = -1;
    }
    log("room " + std::to_string(roomId) + " closed: " + why);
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

  s.net = std::make_unique<net::NetThread>();
  s.acceptor = std::make_unique<asio::ip::tcp::acceptor>(s.net->context());
  s.acceptRetry = std::make_unique<asio::steady_timer>(s.net->context());
  asio::ip::tcp::endpoint endpoint(addr, static_cast<std::uint16_t>(s.options.port));
  auto fail = [&](const std::string& what) {
    s.acceptor.reset();
    s.acceptRetry.reset();
    s.net.reset();
    throw std::runtime_error("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " +
                             what);
  };
  s.acceptor->open(endpoint.protocol(), ec);
  if (!ec) s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
  s.port = s.acceptor->local_endpoint().port();

  s.http = std::make_unique<AvatarHttp>(s.log);
  try {
    s.httpPort = s.http->Start(s.options.host, s.options.httpPort);
  } catch (const std::exception& e) {
    s.http.reset();
    fail(e.what());
  }
  s.running = true;
  asio::post(s.net->context(), [&s] { s.Accept(); });
  s.log("listening on " + s.options.host + ":" + std::to_string(s.port) +
        (s.options.botAfter > 0 ? ", bot after " + Seconds(s.options.botAfter) + " s" : ""));
}

void MatchServer::Stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.running = false;
  s.http->Stop();
  std::promise<void> done;
  asio::post(s.net->context(), [&s, &done] {
    s.stopping = true;
    auto conns = s.conns;
    for (auto& [id, c] : conns) c->Close("server stopping");
    s.rooms.clear();
    s.waiting.clear();
    // Destroyed here, on the loop, while the io_context they belong to is still alive.
    s.acceptor.reset();
    s.acceptRetry.reset();
    done.set_value();
  });
  done.get_future().wait();
  s.net.reset();  // joins the loop; completions still queued are dropped unrun
  s.http.reset();
}

int MatchServer::Port() const { return impl_->port; }
int MatchServer::HttpPort() const { return impl_->httpPort; }
std::string MatchServer::AvatarUrl(std::string_view name) const { return impl_->Url(name); }

}  // namespace mg::matchserver
