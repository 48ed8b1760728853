#pragma once
#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <functional>
#include <vector>

namespace mg::matchserver {

class ServerConnection;

// The connections of one event loop, watched by an edge-triggered epoll set of their own that the
// loop waits on as one descriptor. The set reports a connection when new bytes arrive, and never
// again for bytes already reported, so a wake-up costs the kernel no second look at connections
// served before. A connection is read once per report, and once more per round for as long as a
// read fills the whole buffer; never with a read that can only say "nothing yet". Used on the
// loop's thread only.
class Poller {
 public:
  // One read takes at most this much.
  static constexpr std::size_t kReadChunk = 64 * 1024;

  explicit Poller(asio::io_context& io);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  asio::io_context& io() { return io_; }
  // Where a connection of this loop reads to; what it leaves there is gone at its next read.
  // One buffer for the loop, so a connection holds no read memory between reads.
  std::span<std::uint8_t> ReadBuffer() { return {in_.get(), kReadChunk}; }
  // The time of the readiness report being served: one clock read per round, not per read.
  std::chrono::steady_clock::time_point Now() const { return now_; }
  // On the loop's thread, before any connection is added: also blocks SIGPIPE on that thread.
  void Start();
  void Add(int fd, std::shared_ptr<ServerConnection> conn);
  // During a round the connection is kept alive until the round ends.
  void Remove(int fd);
  // Also report when fd can take more output.
  void WantWrite(int fd, bool on);
  // Called once every ready connection of a round has been served (the replies of the round
  // leave from there); while it is pending, InRound() is true.
  void OnRoundEnd(std::function<void()> fn) { roundEnd_ = std::move(fn); }
  bool InRound() const { return inRound_; }

 private:
  void Wait();
  void Serve();
  bool Poll();  // false when nothing was ready
  static constexpr int kBusyRounds = 4;
  ServerConnection* Find(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < byFd_.size() ? byFd_[static_cast<std::size_t>(fd)].get() : nullptr;
  }

  asio::io_context& io_;
  int ep_;
  asio::posix::stream_descriptor ready_;
  std::vector<std::shared_ptr<ServerConnection>> byFd_;  // indexed by descriptor
  // Connections removed during a round live on until it ends, so the one being served is
  // never destroyed under it: serving a connection costs no reference count of its own.
  std::vector<std::shared_ptr<ServerConnection>> retired_;
  // Connections whose last read filled the buffer: read again next round, since the set reports
  // nothing new for them.
  std::vector<int> again_, serving_;
  // Lets a round posted to the loop find out that the poller has gone meanwhile.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::function<void()> roundEnd_;
  bool inRound_ = false;
  std::unique_ptr<std::uint8_t[]> in_ = std::make_unique<std::uint8_t[]>(kReadChunk);
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

}  // namespace mg::matchserver
