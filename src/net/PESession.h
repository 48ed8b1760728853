#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/PEMsg.h"
#include "net/PEPkg.h"

namespace mg::net {

class TcpSocket;

// One connection's receive loop and send queue. Everything it does runs on its socket's
// NetThread: the On* hooks are called there. It logs through PETool and never throws.
//
// Receiving: one read outstanding at a time, each asking for exactly the bytes still missing.
// A zero-byte read (peer closed) or a header declaring an empty body ends the session
// (OnDisConnected, then Clear); so does a receive error (a reset) or a length no frame can have,
// after it is logged as "RcvHeadError:" / "RcvBodyError:".
// Sending: frames go out whole and in the order SendMsg was called; one write is outstanding at
// a time and later frames wait in a queue.
// Limits: a frame begun but not finished within Limits::frameTimeout, or (when set) no byte for
// Limits::idleTimeout, is logged at Error and ends the session like a peer close.
class PESessionBase : public std::enable_shared_from_this<PESessionBase> {
 public:
  struct Limits {
    // From the first byte of a frame to its last.
    std::chrono::milliseconds frameTimeout = std::chrono::seconds(10);
    // Without any byte; zero: none (the server says nothing while a player waits for a match).
    std::chrono::milliseconds idleTimeout{0};
  };

  PESessionBase();
  virtual ~PESessionBase();
  PESessionBase(const PESessionBase&) = delete;
  PESessionBase& operator=(const PESessionBase&) = delete;

  virtual void OnConnected();
  virtual void OnReciveMsg(Bytes msg, CMD rspType);
  virtual void OnDisConnected();
  // Observer hook (tests, traffic counters): the byte count of each read, before the bytes are
  // cut into frames. The default does nothing.
  virtual void OnBytesRead(std::size_t /*count*/) {}

  // Adopts a connected socket and starts the receive loop. The session must be owned by a
  // std::shared_ptr; call this before other threads see the session. closeCB (may be empty)
  // runs once, when the session is cleared.
  void StartRcvData(std::shared_ptr<TcpSocket> skt, std::function<void()> closeCB);
  // Any thread.
  void SendMsg(Bytes data);
  // Runs closeCB (once), then closes the socket. Any thread.
  void Clear();
  // Runs `done` on the socket's thread once every frame handed to SendMsg before this call has
  // been written (or has failed). Lets an owner flush its last frames before it stops.
  void WhenSent(std::function<void()> done);

  std::shared_ptr<TcpSocket> skt() const { return skt_; }
  // True once the session has been cleared (its socket is closed). Any thread.
  bool closed() const { return closed_.load(); }
  // Before StartRcvData.
  void SetLimits(const Limits& limits) { limits_ = limits; }

 private:
  void BeginRead();
  void OnRead(const std::error_code& ec, std::size_t count);
  void Disconnect();
  void DoClear();
  void WriteNext();
  void Watch();

  std::shared_ptr<TcpSocket> skt_;
  Limits limits_;
  struct Watchdog;
  std::shared_ptr<Watchdog> watchdog_;
  std::chrono::steady_clock::time_point lastByte_;
  std::optional<std::chrono::steady_clock::time_point> frameStart_;
  std::atomic<bool> closed_{false};
  std::function<void()> closeCB_;
  PEPkg pkg_;
  std::deque<Bytes> sendQueue_;
  std::vector<std::function<void()>> sentWaiters_;
  bool writing_ = false;
  bool cleared_ = false;
};

// The session base as the socket classes name it, parameterised by the message type.
template <class M>
class PESession : public PESessionBase {
  static_assert(std::is_base_of_v<PEMsg, M>, "the message type derives from PEMsg");
};

}  // namespace mg::net
