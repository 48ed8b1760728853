#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "ServerConnection.h"

namespace mg::net {
struct ReqLogin;
}  // namespace mg::net

namespace mg::matchserver {

struct ServerContext;

// Who gets to play: ReqLogin with a known token is answered with 10020; an unknown one gets one
// refusal (10040), later each time from an address that failed before, and the connection ends.
// A token holds one session: a second login ends the older one (10040, then closed). Every
// request after the login passes Admits.
class Admission {
 public:
  // A login token longer than this is refused: the server keeps every connection's token.
  static constexpr std::size_t kMaxTokenBytes = 256;
  // Failed logins of one address count together for this long.
  static constexpr auto kLoginFailureWindow = std::chrono::seconds(60);

  explicit Admission(ServerContext& ctx) : ctx_(ctx) {}

  bool Login(ServerConnection& c, const net::ReqLogin& r, std::span<const std::uint8_t> body);
  // The checks every request after the login passes: a logged-in sender, in the room the request
  // names (when it names one), carrying its own token. A request that fails one is dropped with a
  // log line saying which.
  bool Admits(ServerConnection& c, const char* what, const std::optional<std::string>& token,
              std::optional<int> roomId = std::nullopt, bool countOnly = false);
  // A login with an unknown token: one answer, then the connection ends.
  void RefuseUnknown(ServerConnection& c);
  // An older session of a token that logged in again: told with ReplyCode::kUnknownToken, then closed.
  void Supersede(ServerConnection& c);
  // Connection `id`, logged in with `token`, closed.
  void Forget(int id, const std::optional<std::string>& token);
  // Drops the failed logins of windows that have ended.
  void ForgetFailures(std::chrono::steady_clock::time_point now);

 private:
  // How long the answer to a failed login from `address` waits.
  double FailureDelay(const std::string& address);
  void Refuse(ServerConnection& c);

  ServerContext& ctx_;
  // The session of each logged-in token: a second login ends the older one.
  std::unordered_map<std::string, ConnPtr> byToken_;
  // Failed logins per address in the current window: each one is answered later than the last.
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::unordered_map<std::string, Failures> loginFailures_;
};

}  // namespace mg::matchserver
