#pragma once
#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "LogLimiter.h"
#include "UserDirectory.h"
#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/PEPkg.h"

namespace mg::matchserver {

class Poller;
class ServerConnection;

// What a connection reports to the server. Called on the loop thread the connection is on.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // One complete frame; the body lives until the call returns. Returning false stops reading
  // the rest of what has arrived (the connection is moving to another loop and takes it along).
  virtual bool OnFrame(ServerConnection& conn, net::CMD cmd, std::span<const std::uint8_t> body) = 0;
  virtual void OnClosed(ServerConnection& conn, const std::string& reason) = 0;
  // The connection leaves its loop (still on it) / has moved to loop `conn.loop()` and is about
  // to go on reading there.
  virtual void OnDeparting(ServerConnection& conn) = 0;
  virtual void OnArrived(ServerConnection& conn) = 0;
  // Frames are queued: call conn.Flush() soon, on this loop, once what is ready has been handled
  // (so that replies to one round of reads leave together).
  virtual void OnWantsFlush(ServerConnection& conn) = 0;
  // A frame began without being finished by the read that began it, or such a frame finished
  // (frameStart() changed).
  virtual void OnFrameUnderWay(ServerConnection& /*conn*/) {}
};

// One client of the match server. When its loop's Poller reports it readable it reads whatever
// the socket has into the loop's read buffer and cuts every complete frame out of it; queued
// frames lie back to back in one buffer and go out with one write. It belongs to one loop at a
// time and can move to another one between reads (MoveTo), carrying what it has read but not
// handled and what it has not yet written. Everything runs on the thread of the loop it is on.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // fd: a connected TCP socket, owned from here on.
  ServerConnection(int fd, std::string address, int id, int loop, ConnectionHandler& handler,
                   std::size_t maxPendingBytes, LogLimiter limiter);
  ~ServerConnection();

  void Start(Poller& poller);
  // Queues a frame; false when the connection is closed or the client lets replies pile up
  // (then it is closed).
  bool Send(net::Bytes frame);
  // Writes what is queued as far as the socket takes it; the rest when it is writable again.
  void Flush();
  // Closes the socket and reports OnClosed once.
  void Close(const std::string& reason);
  // Reads nothing more; closes once the frames already sent have been written.
  void CloseWhenSent(const std::string& reason);
  // Moves the connection to the loop of `target` (loop number `loop`) once the handler call
  // under way returns. Until it arrives nothing more is read here.
  void MoveTo(Poller& target, int loop);
  // Keeps a frame to hand to OnFrame again once the connection has moved.
  void Carry(net::CMD cmd, std::span<const std::uint8_t> body);

  // From the Poller. True when the socket may hold more than the read took (a full buffer, or
  // an interrupted read): the poller, which hears of a socket only when new bytes arrive, reads
  // it again in its next round.
  // hangup: the report said the peer hung up (closed, or shut down its side).
  bool OnReadable(bool hangup = false);
  void OnWritable() { Flush(); }

  int id() const { return id_; }
  int loop() const { return loop_; }
  bool open() const { return !closed_; }
  bool moving() const { return moveTarget_ != nullptr; }
  const std::string& address() const { return address_; }
  // Partial frame, unsent replies and what a move carries (the read buffer is the loop's).
  std::size_t BufferedBytes() const;
  // When the frame under way began, if one is.
  std::optional<Clock::time_point> frameStart() const { return frameStart_; }
  Clock::time_point lastByte() const { return lastByte_; }
  Clock::time_point connectedAt() const { return connectedAt_; }

 private:
  // What every relayed frame touches comes first, so that it shares as few cache lines as it can.
  int fd_;
  int loop_;
  Poller* poller_ = nullptr;
  ConnectionHandler& handler_;
  bool wantWrite_ = false;  // the socket took less than we had: waiting until it is writable
  bool flushQueued_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool handling_ = false;  // inside a handler call: a move waits until it returns
  bool hopping_ = false;   // on its way to the target loop
  bool peerGone_ = false;  // a hang-up was reported: reads go on to the end of the stream
  Poller* moveTarget_ = nullptr;
  net::Bytes out_;            // queued frames, back to back
  std::size_t outFront_ = 0;  // bytes at the front of out_ already written
  std::size_t maxPending_;
  Clock::time_point lastByte_;
  std::optional<Clock::time_point> frameStart_;
  net::PEPkg pkg_{false};

 public:
  // Match state, kept by the server.
  bool loggedIn = false;
  bool waiting = false;
  int roomId = -1;
  int roomLoop = 0;
  int lastRoomId = -1;  // the room it was last put in, open or closed
  std::optional<std::string> token;
  UserInfo user;
  std::unique_ptr<asio::steady_timer> botWait;  // on the lobby loop only
  // Set by the lobby when the token logged in on a newer session (read on any loop).
  std::atomic<bool> superseded{false};
  int droppedScores = 0;
  bool refused = false;  // its login failed: it reads nothing more and waits for its answer
  std::unique_ptr<asio::steady_timer> loginDelay;  // on the lobby loop only  // scores for a room it is not in (its room closed)
  LogLimiter logLimit;

 private:
  // Feeds bytes to the cutter; false when the connection closed or started moving.
  bool Consume(std::span<const std::uint8_t> bytes);
  void TryHop();
  void Arrive(Poller& target);

  int id_;
  std::string address_;
  std::string closeReason_;
  int moveLoop_ = 0;
  std::optional<std::pair<net::CMD, net::Bytes>> carryFrame_;
  net::Bytes carryBytes_;
  Clock::time_point connectedAt_;
};

using ConnPtr = std::shared_ptr<ServerConnection>;

}  // namespace mg::matchserver
