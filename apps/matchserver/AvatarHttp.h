#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mg::matchserver {

// Serves the built-in avatar images over HTTP: GET /avatar/<name>.png.
class AvatarHttp {
 public:
  using LogSink = std::function<void(std::string_view)>;
  explicit AvatarHttp(LogSink log);
  ~AvatarHttp();  // stops the server

  // Binds and starts answering on a thread of its own. Returns the bound port; throws
  // std::runtime_error when the address cannot be bound.
  int Start(const std::string& host, int port);
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg::matchserver
