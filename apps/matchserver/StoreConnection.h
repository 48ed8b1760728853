#pragma once
#include <hiredis/hiredis.h>

#include <string>
#include <vector>

// One connection to the cluster store (Redis) and its replies: what the cluster link's threads
// need of hiredis, in the forms they use it.
namespace mg::matchserver::store {

// A reply, freed with it; false when there is none (the connection failed) or it is an error.
struct Reply {
  redisReply* r;
  explicit Reply(void* p) : r(static_cast<redisReply*>(p)) {}
  ~Reply() {
    if (r) freeReplyObject(r);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  explicit operator bool() const { return r && r->type != REDIS_REPLY_ERROR; }
};

// A command of binary-safe arguments.
Reply Run(redisContext* c, const std::vector<std::string>& args);
// A script of no keys with these arguments.
Reply Eval(redisContext* c, const char* script, std::vector<std::string> args);
// A text or status reply's text; empty for any other.
std::string Str(const redisReply* r);
// An integer reply, or a text one read as an integer; 0 for any other.
long long Int(const redisReply* r);

// Connects with a connect and a command timeout and keep-alive, sends AUTH when password is not
// empty, and checks with PING that the store serves this connection. On failure c is null and
// why says what went wrong (never the password).
bool Connect(const std::string& host, int port, const std::string& password, redisContext*& c, std::string& why);

}  // namespace mg::matchserver::store
