/*
 * Turns the command line into ServerOptions, or into a request for help or a one-line error.
 * ParseArgs takes the arguments from left to right, looks each flag up in two tables and then
 * among the flags with a branch of their own, and stores a value only after checking it. The first
 * bad argument ends the parse. A rule that joins two flags is checked after the loop, so their
 * order does not matter.
 */
#include "ServerOptions.h"

#include <asio/ip/address_v4.hpp>
#include <charconv>
#include <cmath>

#include "ClusterLink.h"

namespace mg::matchserver {
namespace {

// The whole text must be the number: from_chars takes no leading space or plus sign, overflow sets
// ec, and p == end turns down "80x". In that last case out has already become 80, so callers parse
// into a local and copy it only on success.
bool ParseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty();
}

// Same rules as ParseInt, but exponents are fine: "1e2" is 100. from_chars also reads "inf" and
// "nan", which isfinite turns down.
bool ParseSeconds(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty() && std::isfinite(out);
}

// A whole-number flag with its inclusive range. The member pointer lets one branch of ParseArgs
// serve each row, so a new flag of this kind needs only a row and a line in Usage.
struct Count {
  const char* flag;
  int ServerOptions::*field;
  int min, max;
};
constexpr Count kCounts[] = {
    {"--io-threads", &ServerOptions::ioThreads, 1, 64},
    {"--max-connections", &ServerOptions::maxConnections, 1, 1000000},
    {"--max-per-address", &ServerOptions::maxPerAddress, 1, 1000000},
    {"--http-max-connections", &ServerOptions::httpMaxConnections, 1, 1024},
};

// A flag in seconds. It has no range of its own: ParseArgs holds each row to the same one, above 0
// and up to 86400.
struct Duration {
  const char* flag;
  double ServerOptions::*field;
};
constexpr Duration kDurations[] = {
    {"--frame-timeout", &ServerOptions::frameTimeout},
    {"--login-timeout", &ServerOptions::loginTimeout},
    {"--idle-timeout", &ServerOptions::idleTimeout},
    {"--http-read-timeout", &ServerOptions::httpReadTimeout},
    {"--node-ttl", &ServerOptions::nodeTtl},
};

}  // namespace

// The defaults in this text are typed by hand, so a default changed in ServerOptions has to be
// changed here too.
std::string Usage() {
  return "usage: matchserver [--host ADDR] [--port N] [--bot-after S] [--users FILE] [--http-port N]\n"
         "                   [--io-threads N] [--redis HOST:PORT [--node-id NAME] [--node-ttl S]] [limits]\n"
         "  --host ADDR     IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port N        match port (default 8899; 0 picks a free port)\n"
         "  --bot-after S   pair a client left waiting S seconds with a bot (default: never)\n"
         "  --users FILE    more players: JSON object mapping tokens to {\"userName\", \"gender\",\n"
         "                  \"avatar\"}; the six debug tokens are known without it\n"
         "  --http-port N   port of the avatar image server (default 8900, which the client's\n"
         "                  debug profiles name; 0 picks a free port)\n"
         "  --io-threads N  event loops serving connections and rooms (default 1)\n"
         "cluster (several servers sharing one Redis):\n"
         "  --redis HOST:PORT  join the cluster whose shared state lives in this Redis server\n"
         "  --node-id NAME     this server's id in the cluster (letters, digits, \"._:-\"; default\n"
         "                     <host name>:<port>)\n"
         "  --node-ttl S       seconds without a heartbeat before the others count it gone (default 3)\n"
         "  (environment MATCHSERVER_REDIS_PASSWORD: the store's password, if it asks for one)\n"
         "limits:\n"
         "  --max-connections N       connections at once (default 4096)\n"
         "  --max-per-address N       connections at once from one address (default 64)\n"
         "  --frame-timeout S         seconds to finish a frame once begun (default 10)\n"
         "  --login-timeout S         seconds from connecting to ReqLogin (default 10)\n"
         "  --idle-timeout S          seconds a logged-in client may stay silent (default 600)\n"
         "  --http-max-connections N  avatar requests served at once (default 64)\n"
         "  --http-read-timeout S     seconds one avatar request read may take (default 2)\n"
         "  --help          this text\n";
}

ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  ParsedArgs r;
  // Marks r as an error and returns a copy. Options stored before the error stay in it, so what
  // has to be looked at before options.
  auto fail = [&](std::string msg) {
    r.what = ParsedArgs::What::Error;
    r.message = std::move(msg);
    return r;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help wins over whatever follows it, but not over an error before it: "--port x --help"
    // reports the port.
    if (a == "--help" || a == "-h") {
      r.what = ParsedArgs::What::Help;
      return r;
    }
    const Count* count = nullptr;
    for (const auto& c : kCounts)
      if (a == c.flag) count = &c;
    const Duration* duration = nullptr;
    for (const auto& d : kDurations)
      if (a == d.flag) duration = &d;
    // Comes before the check for a value, so an unknown last argument is called unknown and not
    // short of a value. A flag outside the tables must be named here and also get a branch below.
    if (a != "--host" && a != "--port" && a != "--bot-after" && a != "--users" && a != "--http-port" &&
        a != "--redis" && a != "--node-id" && !count && !duration) {
      return fail("unknown argument '" + a + "' (see --help)");
    }
    if (i + 1 >= args.size()) return fail(a + " needs a value");
    // Steps over the value, so the loop goes on at the next flag. The value is taken as it stands
    // even if it looks like a flag, and a repeated flag overwrites the earlier value.
    const std::string& v = args[++i];
    if (count) {
      int n = 0;
      if (!ParseInt(v, n) || n < count->min || n > count->max) {
        return fail(a + ": '" + v + "' is not a whole number from " + std::to_string(count->min) + " to " +
                    std::to_string(count->max));
      }
      r.options.*(count->field) = n;
    } else if (duration) {
      double s = 0;
      if (!ParseSeconds(v, s) || s <= 0 || s > 86400) {
        return fail(a + ": '" + v + "' is not a number of seconds above 0");
      }
      r.options.*(duration->field) = s;
    } else if (a == "--redis") {
      // Splits at the last colon: "db:6379" gives colon 2 and port 6379, while ":6379" fails for
      // want of a host. The text is stored whole once it has passed.
      auto colon = v.rfind(':');
      int port = 0;
      if (colon == std::string::npos || colon == 0 || !ParseInt(v.substr(colon + 1), port) || port < 1 ||
          port > 65535) {
        return fail("--redis: '" + v + "' is not HOST:PORT");
      }
      r.options.redis = v;
    } else if (a == "--node-id") {
      if (!ClusterLink::ValidNodeId(v)) {
        return fail("--node-id: '" + v + "' is not 1 to 64 letters, digits or \"._:-\"");
      }
      r.options.nodeId = v;
    } else if (a == "--host") {
      // Only ec matters here; the parsed address is dropped and the text kept. No name is looked
      // up, so "localhost" is refused.
      std::error_code ec;
      asio::ip::make_address_v4(v, ec);
      if (ec) return fail("--host: '" + v + "' is not a numeric IPv4 address");
      r.options.host = v;
    } else if (a == "--port" || a == "--http-port") {
      int port = 0;
      // 0 is let through because it asks for any free port.
      if (!ParseInt(v, port) || port < 0 || port > 65535) {
        return fail(a + ": '" + v + "' is not a port number (0 to 65535)");
      }
      (a == "--port" ? r.options.port : r.options.httpPort) = port;
    } else if (a == "--bot-after") {
      double s = 0;
      // 0 is refused here although it is the default: a bot that never joins is had by leaving the
      // flag out.
      if (!ParseSeconds(v, s) || s <= 0 || s > 86400) {
        return fail("--bot-after: '" + v + "' is not a number of seconds above 0");
      }
      r.options.botAfter = s;
    } else {
      // Only --users is left by now. A flag accepted above without a branch of its own would land
      // here and be taken for the users file.
      if (v.empty()) return fail("--users needs a file name");
      r.options.usersFile = v;
    }
  }
  if (!r.options.nodeId.empty() && r.options.redis.empty()) return fail("--node-id needs --redis");
  return r;
}

}  // namespace mg::matchserver
