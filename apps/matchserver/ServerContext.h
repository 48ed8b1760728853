#pragma once
#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LogBudget.h"
#include "LogLimiter.h"
#include "Poller.h"
#include "Rooms.h"
#include "ServerConnection.h"
#include "ServerOptions.h"
#include "UserDirectory.h"
#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/NetThread.h"

namespace mg::matchserver {

class Admission;
class Bot;
class ClusterMode;
class Lobby;

using Clock = std::chrono::steady_clock;

// A number of seconds as the server's log lines write it ("%g").
std::string Seconds(double s);
Clock::duration Span(double seconds);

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

// What the parts of the match server (admission, lobby, rooms, bot, cluster mode) share: the
// options, the loops, the log with its budgets and the way a reply goes out. The server owns it
// and the parts, and wires the parts to each other here.
struct ServerContext {
  using LogSink = std::function<void(std::string_view line)>;

  ServerOptions options;
  LogSink log;
  std::function<void()> changed;  // see MatchServer::SetChangeHook
  UserDirectory users;
  std::string urlHost;
  int port = 0;
  int httpPort = 0;
  std::atomic<bool> stopping{false};  // completions after Stop() return at once
  std::vector<std::unique_ptr<Shard>> shards;
  std::unique_ptr<LogBudget> budget;  // lines about clients, per address and in all

  Admission* admission = nullptr;
  Lobby* lobby = nullptr;
  Rooms* rooms = nullptr;
  Bot* bot = nullptr;
  ClusterMode* cluster = nullptr;  // cluster mode (--redis) only

  void Changed() {
    if (changed) changed();
  }

  // Loop 0: it accepts, logs players in and matches them.
  Shard& LobbyLoop() { return *shards[0]; }
  Shard& shard(int i) { return *shards[static_cast<std::size_t>(i)]; }

  std::string Url(std::string_view name) const;
  std::string Who(const ServerConnection& c) const;
  // A line about one client, within its own log budget and its address's.
  void Log(ServerConnection& c, const std::string& line);
  // A line about a client at `address`, within the address's budget and the global one.
  void LogFrom(const std::string& address, const std::string& line);
  LogLimiter Limiter() const;

  // Runs fn on loop i unless the server is stopping.
  template <class F>
  void On(int i, F&& fn) {
    asio::post(shard(i).ctx(), [this, fn = std::forward<F>(fn)]() mutable {
      if (!stopping) fn();
    });
  }

  // Sends a frame the server built, within the size a receiver accepts.
  void SendFrame(ServerConnection& c, net::Bytes frame);
  void SendCode(ServerConnection& c, int code, const char* msg, std::optional<std::string> data);
  // Moves c to loop 0 with the frame it is handling, which is handled again there.
  bool ToLobby(ServerConnection& c, net::CMD cmd, std::span<const std::uint8_t> body);
};

}  // namespace mg::matchserver
