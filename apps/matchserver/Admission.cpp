#include "Admission.h"

#include <algorithm>
#include <cmath>

#include "ClusterMode.h"
#include "Lobby.h"
#include "ServerContext.h"
#include "net/Protocol.h"
#include "net/ReqLogin.h"

namespace mg::matchserver {

bool Admission::Login(ServerConnection& c, const net::ReqLogin& r, std::span<const std::uint8_t> body) {
  if (r.token && r.token->size() > kMaxTokenBytes) {
    c.Close("bad body: token longer than " + std::to_string(kMaxTokenBytes) + " bytes");
    return false;
  }
  if (c.loop() != 0) {
    ctx_.lobby->Leave(c, "its player logged in again");
    return ctx_.ToLobby(c, net::CMD::Login, body);
  }
  ctx_.lobby->Leave(c, "its player logged in again");
  if (ctx_.cluster) return ctx_.cluster->Login(c, r);  // cluster mode
  auto user = ctx_.users.Lookup(r.token, c.id());
  if (!user) {
    RefuseUnknown(c);
    return false;
  }
  if (c.loggedIn && c.token)
    if (auto it = byToken_.find(*c.token); it != byToken_.end() && it->second.get() == &c) byToken_.erase(it);
  c.loggedIn = true;
  c.token = r.token;
  c.user = *user;
  if (r.token) {
    ConnPtr& holder = byToken_[*r.token];
    if (holder && holder.get() != &c) {
      // The older session ends, wherever it is: its loop finds it, or it finds out on arrival.
      holder->superseded = true;
      for (auto& sh : ctx_.shards) {
        int loop = sh->index, id = holder->id();
        ctx_.On(loop, [this, loop, id] {
          auto it = ctx_.shard(loop).conns.find(id);
          if (it != ctx_.shard(loop).conns.end()) Supersede(*it->second);
        });
      }
    }
    holder = c.shared_from_this();
  }
  ctx_.Log(c, ctx_.Who(c) + " logged in");
  ctx_.SendCode(c, net::ReplyCode::kLoginOk, "login ok", std::nullopt);
  return true;
}

bool Admission::Admits(ServerConnection& c, const char* what, const std::optional<std::string>& token,
                       std::optional<int> roomId, bool countOnly) {
  if (!c.loggedIn) {
    ctx_.Log(c, ctx_.Who(c) + ": dropped " + what + " from a connection that never logged in");
    return false;
  }
  if (roomId && (c.roomId < 0 || c.roomId != *roomId)) {
    // A survivor keeps sending scores for a room its opponent closed: counted, reported once
    // when the connection ends.
    if (countOnly && c.roomId < 0 && *roomId == c.lastRoomId) {
      ++c.droppedScores;
      return false;
    }
    ctx_.Log(c, ctx_.Who(c) + ": dropped " + what + " for room " + std::to_string(*roomId) + ", which it is not in");
    return false;
  }
  if (token != c.token) {
    ctx_.Log(c, ctx_.Who(c) + ": dropped " + what + " carrying another player's token");
    return false;
  }
  return true;
}

void Admission::RefuseUnknown(ServerConnection& c) {
  // One answer, then the connection ends: a guessed token gets nothing more to go on, and from
  // an address that failed before, it gets it later each time.
  c.loggedIn = false;
  c.refused = true;
  ctx_.Log(c, ctx_.Who(c) + ": refused a login with an unknown token");
  double delay = FailureDelay(c.address());
  if (delay <= 0) return Refuse(c);
  c.loginDelay = std::make_unique<asio::steady_timer>(ctx_.LobbyLoop().ctx());
  c.loginDelay->expires_after(Span(delay));
  c.loginDelay->async_wait([this, id = c.id()](const std::error_code& ec) {
    if (ec || ctx_.stopping) return;
    if (auto it = ctx_.LobbyLoop().conns.find(id); it != ctx_.LobbyLoop().conns.end()) Refuse(*it->second);
  });
}

// Nothing for the first failure of a window, then loginFailDelay doubling with each further
// one, up to loginFailMaxDelay.
double Admission::FailureDelay(const std::string& address) {
  auto now = Clock::now();
  Failures& f = loginFailures_[address];
  if (f.count == 0 || now - f.since > kLoginFailureWindow) f = {0, now};
  int before = f.count++;
  if (before == 0) return 0;
  return std::min(ctx_.options.loginFailMaxDelay,
                  ctx_.options.loginFailDelay * std::ldexp(1.0, std::min(before - 1, 30)));
}

void Admission::Refuse(ServerConnection& c) {
  ctx_.SendCode(c, net::ReplyCode::kUnknownToken, "unknown token", std::nullopt);
  c.CloseWhenSent("login refused");
}

void Admission::Supersede(ServerConnection& c) {
  if (!c.open()) return;
  if (c.waiting && c.loop() == 0) ctx_.lobby->Unqueue(c);
  ctx_.SendCode(c, net::ReplyCode::kUnknownToken, "logged in elsewhere", std::nullopt);
  c.CloseWhenSent("its token logged in again");
}

void Admission::Forget(int id, const std::optional<std::string>& token) {
  if (token)
    if (auto it = byToken_.find(*token); it != byToken_.end() && it->second->id() == id) byToken_.erase(it);
}

void Admission::ForgetFailures(Clock::time_point now) {
  std::erase_if(loginFailures_, [&](const auto& f) { return now - f.second.since > kLoginFailureWindow; });
}

}  // namespace mg::matchserver
