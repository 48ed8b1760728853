#pragma once
#include <memory>

namespace asio {
class io_context;
}

namespace mg::net {

// One event loop on its own background thread. Every completion of the sockets built on it runs
// there, one at a time, so per-connection state needs no lock. It must outlive every socket and
// session that uses it; its destructor stops the loop, joins the thread and drops what is pending.
class NetThread {
 public:
  NetThread();
  ~NetThread();
  NetThread(const NetThread&) = delete;
  NetThread& operator=(const NetThread&) = delete;

  asio::io_context& context();
  // True on the loop's own thread.
  bool OnThread() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg::net
