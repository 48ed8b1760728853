/*
 * Wraps hiredis's blocking calls. Connect hands over a context only after it has answered PING,
 * and the caller then owns it; Run sends a command on it, Eval builds on Run, and Str and Int copy
 * a value out of a reply while that reply is still held.
 */
#include "StoreConnection.h"

#include <charconv>

namespace mg::matchserver::store {

Reply Run(redisContext* c, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<std::size_t> len;
  for (const auto& a : args) {
    argv.push_back(a.data());
    len.push_back(a.size());
  }
  // argv points into args, which outlives this blocking call. The lengths let an argument contain
  // zero bytes.
  return Reply(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), len.data()));
}

Reply Eval(redisContext* c, const char* script, std::vector<std::string> args) {
  // "0" is the number of keys, so the script finds the first of args in ARGV[1].
  args.insert(args.begin(), {"EVAL", script, "0"});
  return Run(c, args);
}

std::string Str(const redisReply* r) {
  return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) ? std::string(r->str, r->len) : "";
}

long long Int(const redisReply* r) {
  if (!r) return 0;
  if (r->type == REDIS_REPLY_INTEGER) return r->integer;
  long long v = 0;
  // Reads leading digits only: "12ab" gives 12, and text without a number leaves 0.
  if (r->type == REDIS_REPLY_STRING) std::from_chars(r->str, r->str + r->len, v);
  return v;
}

bool Connect(const std::string& host, int port, const std::string& password, redisContext*& c, std::string& why) {
  timeval connectTimeout{1, 0};
  c = redisConnectWithTimeout(host.c_str(), port, connectTimeout);
  if (!c || c->err) {
    why = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
    c = nullptr;
    return false;
  }
  // A store that stops answering ends the incarnation instead of hanging the node.
  timeval commandTimeout{2, 0};
  redisSetTimeout(c, commandTimeout);
  redisEnableKeepAlive(c);
  if (!password.empty()) {
    Reply r = Run(c, {"AUTH", password});
    if (!r) {
      // With a reply the store refused; without one the connection failed and the text is in c, so
      // it is copied before c is freed.
      why = r.r ? "AUTH refused: " + std::string(r.r->str, r.r->len) : std::string(c->errstr);
      redisFree(c);
      c = nullptr;
      return false;
    }
  }
  // A store that wants a password it was not given says so here.
  Reply ping = Run(c, {"PING"});
  if (!ping) {
    why = ping.r ? std::string(ping.r->str, ping.r->len) : std::string(c->errstr);
    redisFree(c);
    c = nullptr;
    return false;
  }
  return true;
}

}  // namespace mg::matchserver::store
