/*
 * Runs one asio loop on a background thread. The work guard keeps the loop waiting when no
 * operation is pending, until the destructor stops it.
 */
#include "net/NetThread.h"

#include <string>
#include <thread>

#include "net/PETool.h"
#include <asio.hpp>

namespace mg::net {

struct NetThread::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
};

NetThread::NetThread() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([io = &impl_->io] {
    for (;;) {
      try {
        io->run();
        // A normal return means the loop was stopped; after an exception, run() may be called
        // again without a restart.
        return;
      } catch (const std::exception& e) {
        // A throwing completion must not take the loop (and every other connection) down.
        PETool::LogMsg(std::string("NetThread:") + e.what(), LogLevel::Error);
      }
    }
  });
}

NetThread::~NetThread() {
  impl_->work.reset();
  impl_->io.stop();
  // Must finish before impl_ is destroyed, because the thread uses io and destroying a joinable
  // std::thread terminates the process.
  impl_->thread.join();
}

asio::io_context& NetThread::context() { return impl_->io; }

bool NetThread::OnThread() const { return impl_->io.get_executor().running_in_this_thread(); }

}  // namespace mg::net
