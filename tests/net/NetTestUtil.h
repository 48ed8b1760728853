#pragma once
// Helpers for loopback socket tests: a recording session, a captured PETool log, a blocking peer.
#include <asio.hpp>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "net/GameMsg.h"
#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/NetThread.h"
#include "net/PESession.h"
#include "net/PESocket.h"
#include "net/PETool.h"

namespace mg::net::test {

constexpr auto kWait = std::chrono::seconds(20);

// Wakes its waiters whenever something they may be waiting for has changed. A wait re-checks its
// condition after every Notify, outside the lock, so the condition may take other locks or ask
// other threads; kWait only guards against a hang.
class Signal {
 public:
  void Notify() {
    {
      std::lock_guard lock(m_);
      ++beats_;
    }
    cv_.notify_all();
  }

  bool WaitUntil(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_);
    for (;;) {
      std::uint64_t seen = beats_;
      lock.unlock();
      if (pred()) return true;
      lock.lock();
      if (!cv_.wait_until(lock, deadline, [&] { return beats_ != seen; })) {
        lock.unlock();
        return pred();
      }
    }
  }
  bool WaitUntil(const std::function<bool()>& pred) { return WaitUntil(pred, std::chrono::steady_clock::now() + kWait); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t beats_ = 0;
};

// Returns once the I/O loop has run everything queued on it before the call (a marker handler
// posted behind it, twice, so that handlers those queue run too): what has not happened by then
// is not on its way.
inline bool Drain(const asio::any_io_executor& io) {
  for (int round = 0; round < 2; ++round) {
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
    asio::post(io, [&] {
      std::lock_guard lock(m);
      ran = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, kWait, [&] { return ran; })) return false;
  }
  return true;
}
inline bool Drain(asio::io_context& io) { return Drain(io.get_executor()); }

// Bytes that reached a socket and wait there unread.
inline int Unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Blocks until fd has something to read (or its peer closed), at most kWait.
inline bool WaitReadable(int fd) {
  auto end = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Blocks until the peer of fd has closed the connection, reading and dropping what it sent
// before; at most kWait.
inline bool WaitEndOfStream(int fd) {
  char buf[4096];
  for (;;) {
    if (!WaitReadable(fd)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;  // reset
  }
}

struct Frame {
  CMD cmd;
  std::string body;
};

// A session that records what the socket layer hands it.
class RecordingSession : public PESession<GameMsg> {
 public:
  void OnConnected() override {
    std::lock_guard lock(m_);
    ++connected_;
    cv_.notify_all();
  }
  void OnReciveMsg(Bytes msg, CMD rspType) override {
    std::lock_guard lock(m_);
    frames_.push_back({rspType, std::string(msg.begin(), msg.end())});
    cv_.notify_all();
  }
  void OnDisConnected() override {
    std::lock_guard lock(m_);
    ++disconnected_;
    cv_.notify_all();
  }
  void OnBytesRead(std::size_t count) override {
    std::lock_guard lock(m_);
    bytesRead_ += count;
    cv_.notify_all();
  }

  bool WaitConnected() { return Wait([&] { return connected_ > 0; }); }
  bool WaitFrames(std::size_t n) { return Wait([&] { return frames_.size() >= n; }); }
  bool WaitDisconnected() { return Wait([&] { return disconnected_ > 0; }); }
  // Until the session has taken n bytes off its socket in all.
  bool WaitBytesRead(std::size_t n) { return Wait([&] { return bytesRead_ >= n; }); }

  std::vector<Frame> frames() const {
    std::lock_guard lock(m_);
    return frames_;
  }
  int connected() const {
    std::lock_guard lock(m_);
    return connected_;
  }
  int disconnected() const {
    std::lock_guard lock(m_);
    return disconnected_;
  }

 private:
  bool Wait(const std::function<bool()>& pred) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kWait, pred);
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  int connected_ = 0;
  int disconnected_ = 0;
  std::size_t bytesRead_ = 0;
};

// A client socket whose RecordingSession a test can wait for.
class RecordingClient : public PESocket<RecordingSession, GameMsg> {
 public:
  explicit RecordingClient(NetThread& net) : RecordingClient(net, std::make_shared<Made>()) {}

  // The session once the connection is up and the socket has published it; null when that does
  // not happen in time. The session is made inside the completion that publishes it, so once it
  // is made, a drained loop has published it.
  std::shared_ptr<RecordingSession> WaitSession() {
    {
      std::unique_lock lock(made_->m);
      if (!made_->cv.wait_for(lock, kWait, [&] { return made_->made; })) return nullptr;
    }
    if (!Drain(loop_)) return nullptr;
    return session();
  }

 private:
  struct Made {
    std::mutex m;
    std::condition_variable cv;
    bool made = false;
  };
  RecordingClient(NetThread& net, std::shared_ptr<Made> made)
      : PESocket(net,
                 [made] {
                   auto s = std::make_shared<RecordingSession>();
                   {
                     std::lock_guard lock(made->m);
                     made->made = true;
                   }
                   made->cv.notify_all();
                   return s;
                 }),
        loop_(net.context()),
        made_(std::move(made)) {}

  asio::io_context& loop_;
  std::shared_ptr<Made> made_;
};

// Captures PETool lines (text after " >> ") for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    PETool::Reset();
    PETool::SetLog(true, [this](const std::string& line, LogLevel lv) {
      auto at = line.find(" >> ");
      {
        std::lock_guard lock(m_);
        lines_.emplace_back(at == std::string::npos ? line : line.substr(at + 4), lv);
      }
      added_.Notify();
    });
  }
  ~LogCapture() { PETool::Reset(); }

  std::vector<std::pair<std::string, LogLevel>> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  bool Has(const std::string& text, LogLevel lv) const {
    for (const auto& l : lines())
      if (l.first == text && l.second == lv) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix, LogLevel lv) const {
    for (const auto& l : lines())
      if (l.first.rfind(prefix, 0) == 0 && l.second == lv) return true;
    return false;
  }
  // Until the line is logged, at most kWait.
  bool WaitFor(const std::string& text, LogLevel lv) {
    return added_.WaitUntil([&] { return Has(text, lv); });
  }
  bool WaitForPrefix(const std::string& prefix, LogLevel lv) {
    return added_.WaitUntil([&] { return HasPrefix(prefix, lv); });
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, LogLevel>> lines_;
  Signal added_;
};

// The far end of a client connection, driven with blocking calls from the test thread.
class Peer {
 public:
  Peer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}

  int port() const { return acceptor_.local_endpoint().port(); }

  asio::ip::tcp::socket Accept() {
    asio::ip::tcp::socket s(io_);
    acceptor_.accept(s);
    s.set_option(asio::ip::tcp::no_delay(true));
    return s;
  }

  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
};

inline void WriteAll(asio::ip::tcp::socket& s, const Bytes& bytes) { asio::write(s, asio::buffer(bytes)); }

// Reads until the peer closes; returns everything received.
inline Bytes ReadToEnd(asio::ip::tcp::socket& s) {
  Bytes all;
  std::uint8_t buf[4096];
  for (;;) {
    std::error_code ec;
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    all.insert(all.end(), buf, buf + n);
    if (ec) return all;
  }
}

// Blocking read of exactly one frame.
inline Frame ReadFrame(asio::ip::tcp::socket& s) {
  PEPkg pkg(false);
  for (;;) {
    auto missing = pkg.Missing();
    std::size_t n = asio::read(s, asio::buffer(missing.data(), missing.size()));
    auto step = pkg.Advance(n);
    if (step == PEPkg::Step::Closed) throw std::runtime_error("peer sent an empty frame");
    if (step == PEPkg::Step::Frame) {
      CMD cmd = pkg.rspType;
      Bytes body = pkg.TakeBody();
      return {cmd, std::string(body.begin(), body.end())};
    }
  }
}

// A plain blocking client whose reads give up after kWait instead of hanging the test.
class BlockingClient {
 public:
  explicit BlockingClient(int port) : s_(io_) {
    s_.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)));
    s_.set_option(asio::ip::tcp::no_delay(true));
  }

  void Send(const Bytes& bytes) { asio::write(s_, asio::buffer(bytes)); }
  template <class T>
  void SendMsg(const T& msg) {
    Send(MyTools::MsgToBytes(msg));
  }

  // The next frame; throws when the connection ends or nothing comes in time.
  Frame Read() {
    Bytes head = ReadExactly(16);
    std::int32_t len = static_cast<std::int32_t>((std::uint32_t(head[12]) << 24) | (std::uint32_t(head[13]) << 16) |
                                                 (std::uint32_t(head[14]) << 8) | std::uint32_t(head[15]));
    lastHead_ = head;
    Bytes body = ReadExactly(static_cast<std::size_t>(len));
    return {static_cast<CMD>(head[6]), std::string(body.begin(), body.end())};
  }
  const Bytes& lastHead() const { return lastHead_; }

  // True once the server has closed the connection (end of stream or reset).
  bool WaitClosed() {
    try {
      for (;;) ReadExactly(1);
    } catch (const std::system_error&) {
      return true;
    } catch (const std::runtime_error&) {
      return false;  // timed out
    }
  }

  void Close() { s_.close(); }
  // Whether bytes are waiting to be read right now.
  bool HasData() {
    pollfd p{s_.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  Bytes ReadExactly(std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    auto end = std::chrono::steady_clock::now() + kWait;
    while (got < n) {
      pollfd p{s_.native_handle(), POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
        throw std::runtime_error("timed out waiting for the server");
      }
      std::error_code ec;
      std::size_t k = s_.read_some(asio::buffer(out.data() + got, n - got), ec);
      if (ec) throw std::system_error(ec);
      got += k;
    }
    return out;
  }

  asio::io_context io_;
  asio::ip::tcp::socket s_;
  Bytes lastHead_;
};

}  // namespace mg::net::test
