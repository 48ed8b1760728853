#pragma once
// A real redis-server on a free loopback port, and child match server processes, for the
// cluster tests.
#include <gtest/gtest.h>

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "ServerTestUtil.h"

namespace mg::net::test {

inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// A child process whose stdout and stderr lines go to a ServerLog.
class Child {
 public:
  // ownClock: the child runs without a faked clock the test may run under (redis-server keeps
  // its own time; it cannot start under libfaketime).
  Child(const std::vector<std::string>& argv, ServerLog& log, bool ownClock = false) : log_(log) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // Built before the fork: the child only calls what is safe in a copy of a threaded process.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (ownClock && (v.rfind("LD_PRELOAD=", 0) == 0 || v.rfind("FAKETIME", 0) == 0)) continue;
      env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execvpe(args[0], args.data(), env.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    reader_ = std::thread([this] {
      std::string line;
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == '\n') {
            // A match server's "HH:MM:SS matchserver: " goes, so lines read as in-process ones.
            if (line.size() > 22 && line.compare(8, 14, " matchserver: ") == 0) line.erase(0, 22);
            log_.Add(line);
            line.clear();
          } else {
            line += buf[i];
          }
        }
      }
      log_.Changed();
    });
  }
  ~Child() { Kill(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Ends the process with `sig` and reaps it.
  void Kill(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    reader_.join();
    ::close(out_);
  }

 private:
  ServerLog& log_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread reader_;
};

// redis-server on a free port, keeping nothing on disk.
class RedisServer {
 public:
  // password: the server asks every client for it.
  explicit RedisServer(std::string password = "") : port_(FreePort()), password_(std::move(password)) { Start(); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // (Re)starts it on the same port, empty, and waits until it accepts connections.
  void Start() {
    log_ = std::make_unique<ServerLog>();
    std::vector<std::string> argv{"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                  "--save", "", "--appendonly", "no"};
    if (!password_.empty()) argv.insert(argv.end(), {"--requirepass", password_});
    child_ = std::make_unique<Child>(argv, *log_, true);
    if (!log_->WaitUntil([&] { return log_->Count("Ready to accept connections") > 0; })) {
      for (const auto& l : log_->lines()) std::cerr << "redis: " << l << "\n";
      throw std::runtime_error("redis-server did not start");
    }
  }
  void Stop() { child_.reset(); }

  // One command; the reply as text (integers in decimal, nil as "(nil)", arrays joined by ",").
  std::string Command(const std::vector<std::string>& args) const {
    redisContext* c = redisConnect("127.0.0.1", port_);
    if (!c || c->err) {
      if (c) redisFree(c);
      return "(unreachable)";
    }
    if (!password_.empty()) {
      if (void* r = redisCommand(c, "AUTH %s", password_.c_str())) freeReplyObject(r);
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> len;
    for (const auto& a : args) {
      argv.push_back(a.data());
      len.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), len.data()));
    std::string out = Text(r);
    if (r) freeReplyObject(r);
    redisFree(c);
    return out;
  }

  // Until pred holds, checked again after every change to a key; at most kWait.
  bool WaitUntil(const std::function<bool()>& pred) const {
    Command({"CONFIG", "SET", "notify-keyspace-events", "KA"});
    redisContext* c = redisConnect("127.0.0.1", port_);
    if (!c || c->err) {
      if (c) redisFree(c);
      return pred();
    }
    if (void* r = redisCommand(c, "PSUBSCRIBE __keyspace@0__:*")) freeReplyObject(r);
    auto deadline = std::chrono::steady_clock::now() + kWait;
    bool ok = false;
    for (;;) {
      if ((ok = pred())) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{c->fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || redisBufferRead(c) != REDIS_OK) {
        ok = pred();
        break;
      }
      void* r = nullptr;
      while (redisGetReplyFromReader(c, &r) == REDIS_OK && r) {
        freeReplyObject(r);
        r = nullptr;
      }
    }
    redisFree(c);
    return ok;
  }

  // Calls of one command so far (INFO commandstats).
  long long Calls(const std::string& command) const {
    std::string info = Command({"INFO", "commandstats"});
    std::string key = "cmdstat_" + command + ":calls=";
    auto p = info.find(key);
    if (p == std::string::npos) return 0;
    return std::stoll(info.substr(p + key.size()));
  }

 private:
  static std::string Text(const redisReply* r) {
    if (!r) return "(error)";
    switch (r->type) {
      case REDIS_REPLY_NIL: return "(nil)";
      case REDIS_REPLY_INTEGER: return std::to_string(r->integer);
      case REDIS_REPLY_ARRAY: {
        std::string s;
        for (std::size_t i = 0; i < r->elements; ++i) s += (i ? "," : "") + Text(r->element[i]);
        return s;
      }
      default: return std::string(r->str, r->len);
    }
  }

  int port_;
  std::string password_;
  std::unique_ptr<ServerLog> log_;
  std::unique_ptr<Child> child_;
};

}  // namespace mg::net::test
