// One server connection on its own event loop, over a socket pair: a frame longer than one read
// arrives whole, the reply queue keeps frames whole and in order across short writes, and a peer
// that has gone fails the write instead of raising a signal.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Poller.h"
#include "ServerConnection.h"
#include "net/MyTools.h"
#include "net/NetThread.h"

namespace mg::matchserver {
namespace {

// Flushes when asked, like the server does after a round, and reports the close.
class Handler : public ConnectionHandler {
 public:
  bool OnFrame(ServerConnection&, net::CMD, std::span<const std::uint8_t> body) override {
    frame.set_value(net::Bytes(body.begin(), body.end()));
    return true;
  }
  void OnClosed(ServerConnection&, const std::string& reason) override { closed.set_value(reason); }
  void OnDeparting(ServerConnection&) override {}
  void OnArrived(ServerConnection&) override {}
  void OnWantsFlush(ServerConnection& conn) override {
    asio::post(*io, [c = conn.shared_from_this()] { c->Flush(); });
  }
  asio::io_context* io = nullptr;
  std::promise<std::string> closed;
  std::promise<net::Bytes> frame;  // the first one
};

class ServerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    handler_.io = &loop_.context();
    OnLoop([&] {
      poller_ = std::make_unique<Poller>(loop_.context());
      poller_->Start();
      conn_ = std::make_shared<ServerConnection>(fds[0], "local", 1, 0, handler_, std::size_t{8} << 20,
                                                 LogLimiter(20, std::chrono::seconds(10)));
      conn_->Start(*poller_);
    });
  }
  void TearDown() override {
    OnLoop([&] {
      if (conn_->open()) conn_->Close("test over");
      conn_.reset();
      poller_.reset();
    });
    if (peer_ >= 0) ::close(peer_);
  }

  // Runs fn on the loop's thread and waits for it.
  template <class F>
  void OnLoop(F fn) {
    std::promise<void> done;
    asio::post(loop_.context(), [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  net::NetThread loop_;
  Handler handler_;
  std::unique_ptr<Poller> poller_;
  std::shared_ptr<ServerConnection> conn_;
  int peer_ = -1;
};

// Frame i: its length as a 4-byte prefix, then i+1 copies of the byte i.
net::Bytes NumberedFrame(int i) {
  auto n = static_cast<std::uint32_t>(i + 1);
  net::Bytes f = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  f.insert(f.end(), n, static_cast<std::uint8_t>(i));
  return f;
}

TEST_F(ServerConnectionTest, QueuedFramesArriveWholeAndInOrderPastAFullSocket) {
  // About 2 MiB in all, far past what the socket pair buffers while nobody reads: the queue is
  // written in many short writes, grows while it drains, and drops its written front as it goes.
  constexpr int kFrames = 2000;
  OnLoop([&] {
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(conn_->Send(NumberedFrame(i)));
  });
  net::Bytes expected;
  for (int i = 0; i < kFrames; ++i) {
    net::Bytes f = NumberedFrame(i);
    expected.insert(expected.end(), f.begin(), f.end());
  }
  net::Bytes got;
  std::vector<std::uint8_t> buf(65536);
  bool topped = false;
  while (got.size() < expected.size()) {
    ssize_t n = ::read(peer_, buf.data(), buf.size());
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
    if (!topped && got.size() > expected.size() / 2) {
      // Half way: as many frames again join a queue that is partly written.
      topped = true;
      OnLoop([&] {
        for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(conn_->Send(NumberedFrame(i)));
      });
      expected.insert(expected.end(), expected.begin(), expected.end());
    }
  }
  EXPECT_EQ(got, expected);
  // Written out, the queue lets its memory go.
  OnLoop([&] { EXPECT_LT(conn_->BufferedBytes(), 1024u); });
}

TEST_F(ServerConnectionTest, AFrameLargerThanOneReadArrivesWhole) {
  // Written whole while the loop is busy: after its first read the socket stays readable with no
  // new byte arriving, and the rest must still be read.
  std::string body = "{\"pad\":\"" + std::string(Poller::kReadChunk * 5 / 2, 'x') + "\"}";
  net::Bytes frame = net::MyTools::Frame(2, body);
  auto got = handler_.frame.get_future();
  OnLoop([&] {
    ::fcntl(peer_, F_SETFL, ::fcntl(peer_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(::write(peer_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(got.get(), net::Bytes(body.begin(), body.end()));
}

TEST_F(ServerConnectionTest, AWriteToAPeerThatHasGoneClosesWithoutASignal) {
  // In one handler, so the loop cannot first see the peer's end of stream.
  OnLoop([&] {
    ::close(peer_);
    peer_ = -1;
    ASSERT_TRUE(conn_->Send(NumberedFrame(3)));
    conn_->Flush();
  });
  auto reason = handler_.closed.get_future();
  ASSERT_EQ(reason.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reason.get(), "send failed: Broken pipe");
}

}  // namespace
}  // namespace mg::matchserver
