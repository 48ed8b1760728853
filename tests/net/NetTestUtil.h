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
#include "net/PESession.h"
#include "net/PETool.h"

namespace mg::net::test {

constexpr auto kWait = std::chrono::seconds(20);

// Polls `pred` until it holds or the generous deadline passes.
inline bool WaitUntil(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + kWait;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Returns once the I/O loop has run everything queued on it before the call (a marker handler
// posted behind it, twice, so that handlers those queue run too): what has not happened by then
// is not on its way.
inline bool Drain(asio::io_context& io) {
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

// Bytes that reached a socket and wait there unread.
inline int Unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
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

  bool WaitFrames(std::size_t n) { return Wait([&] { return frames_.size() >= n; }); }
  bool WaitDisconnected() { return Wait([&] { return disconnected_ > 0; }); }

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
};

// Captures PETool lines (text after " >> ") for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    PETool::Reset();
    PETool::SetLog(true, [this](const std::string& line, int lv) {
      auto at = line.find(" >> ");
      std::lock_guard lock(m_);
      lines_.emplace_back(at == std::string::npos ? line : line.substr(at + 4), lv);
    });
  }
  ~LogCapture() { PETool::Reset(); }

  std::vector<std::pair<std::string, int>> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  bool Has(const std::string& text, int lv) const {
    for (const auto& l : lines())
      if (l.first == text && l.second == lv) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix, int lv) const {
    for (const auto& l : lines())
      if (l.first.rfind(prefix, 0) == 0 && l.second == lv) return true;
    return false;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, int>> lines_;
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
