#include "AvatarHttp.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "AvatarImages.h"

namespace mg::matchserver {

struct AvatarHttp::Impl {
  LogSink log;
  httplib::Server server;
  std::thread thread;
};

AvatarHttp::AvatarHttp(LogSink log) : impl_(std::make_unique<Impl>()) { impl_->log = std::move(log); }

AvatarHttp::~AvatarHttp() { Stop(); }

int AvatarHttp::Start(const std::string& host, int port) {
  auto& s = impl_->server;
  s.Get(R"(/avatar/([a-z]+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
    auto image = AvatarImages::Find(req.matches[1].str());
    if (!image) {
      res.status = 404;
      res.set_content("no such avatar\n", "text/plain");
      return;
    }
    res.set_content(std::string(*image), "image/png");
  });
  int bound = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("cannot listen for avatar requests on " + host + ":" + std::to_string(port));
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (impl_->log) impl_->log("avatars on http://" + host + ":" + std::to_string(bound) + "/avatar/<name>.png");
  return bound;
}

void AvatarHttp::Stop() {
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
  }
}

}  // namespace mg::matchserver
