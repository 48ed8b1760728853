#include "ServerOptions.h"

#include <asio/ip/address_v4.hpp>
#include <charconv>
#include <cmath>

namespace mg::matchserver {
namespace {

bool ParseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty();
}

bool ParseSeconds(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty() && std::isfinite(out);
}

}  // namespace

std::string Usage() {
  return "usage: matchserver [--host ADDR] [--port N] [--bot-after S] [--users FILE] [--http-port N]\n"
         "  --host ADDR     IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port N        match port (default 8899; 0 picks a free port)\n"
         "  --bot-after S   pair a client left waiting S seconds with a bot (default: never)\n"
         "  --users FILE    more players: JSON object mapping tokens to {\"userName\", \"gender\",\n"
         "                  \"avatar\"}; the six debug tokens are known without it\n"
         "  --http-port N   port of the avatar image server (default 8900, which the client's\n"
         "                  debug profiles name; 0 picks a free port)\n"
         "  --help          this text\n";
}

ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  ParsedArgs r;
  auto fail = [&](std::string msg) {
    r.what = ParsedArgs::What::Error;
    r.message = std::move(msg);
    return r;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      r.what = ParsedArgs::What::Help;
      return r;
    }
    if (a != "--host" && a != "--port" && a != "--bot-after" && a != "--users" && a != "--http-port") {
      return fail("unknown argument '" + a + "' (see --help)");
    }
    if (i + 1 >= args.size()) return fail(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--host") {
      std::error_code ec;
      asio::ip::make_address_v4(v, ec);
      if (ec) return fail("--host: '" + v + "' is not a numeric IPv4 address");
      r.options.host = v;
    } else if (a == "--port" || a == "--http-port") {
      int port = 0;
      if (!ParseInt(v, port) || port < 0 || port > 65535) {
        return fail(a + ": '" + v + "' is not a port number (0 to 65535)");
      }
      (a == "--port" ? r.options.port : r.options.httpPort) = port;
    } else if (a == "--bot-after") {
      double s = 0;
      if (!ParseSeconds(v, s) || s <= 0 || s > 86400) {
        return fail("--bot-after: '" + v + "' is not a number of seconds above 0");
      }
      r.options.botAfter = s;
    } else {
      if (v.empty()) return fail("--users needs a file name");
      r.options.usersFile = v;
    }
  }
  return r;
}

}  // namespace mg::matchserver
