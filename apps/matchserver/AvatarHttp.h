#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mg::matchserver {

// Serves the built-in avatar images over HTTP/1.1: GET (or HEAD) /avatar/<name>.png, one
// request per connection.
//
// Each connection is served by a worker of its own, up to maxConnections at once, so a slow
// client holds one worker and never delays the others. A request's head must arrive whole
// within requestTimeout (408 otherwise), each read within readTimeout, and in at most
// kMaxHeadBytes (431 at once otherwise, nothing of it kept); a write that takes longer than
// writeTimeout ends the connection. With every worker busy, the accepting thread serves the
// next connection itself, so further ones wait in the kernel's backlog instead of piling up.
class AvatarHttp {
 public:
  using LogSink = std::function<void(std::string_view)>;
  static constexpr std::size_t kMaxHeadBytes = 8 * 1024;
  struct Limits {
    int maxConnections = 64;
    double readTimeout = 2;     // seconds
    double writeTimeout = 5;    // seconds
    double requestTimeout = 5;  // seconds for a whole request head
  };

  // The answer to a request head (request line and header fields, as received).
  struct Answer {
    int status;
    const char* reason;
    const char* text;                       // the body when there is no image
    std::optional<std::string_view> image;  // the PNG of a found avatar
    bool head = false;                      // HEAD: the headers only
  };
  static Answer Route(std::string_view head);

  // busyChanged (may be empty): called on a serving thread whenever Busy() changes.
  AvatarHttp(LogSink log, Limits limits, std::function<void()> busyChanged = {});
  ~AvatarHttp();  // stops the server

  // Binds and starts answering on a thread of its own. Returns the bound port; throws
  // std::runtime_error when the address cannot be bound.
  int Start(const std::string& host, int port);
  void Stop();
  // Connections being served now, and the most served at once so far; any thread.
  int Busy() const;
  int PeakBusy() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg::matchserver
