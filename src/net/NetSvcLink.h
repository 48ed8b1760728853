#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/LogLevel.h"
#include "net/PESession.h"
#include "platform/core/Log.h"

namespace mg {

// What the network thread may touch of a NetSvc: its queue of received frames, the frame held
// for the first connection, and the application log. Shared by the service and its sessions;
// the service detaches it when it goes, so a late completion finds nothing to touch.
class NetSvcLink {
 public:
  struct RspMsg {
    net::CMD rspType;
    net::Bytes mainMsg;
  };

  // The service's lock "obj": guards the queue. Recursive, because a dispatch that runs under
  // it may start a new connection, which takes it again.
  static std::recursive_mutex& obj();

  // Received bytes waiting for dispatch may not exceed this: a server that sends faster than
  // one frame per game frame for long loses frames (with one warning) instead of growing memory.
  static constexpr std::size_t kMaxQueuedBytes = 16u << 20;

  // Queues a frame when `generation` is still the current connection's. Any thread.
  void AddNetpkg(net::Bytes bytes, net::CMD cmd, int generation);
  // Takes the oldest frame, under obj() (the caller holds it during the dispatch).
  std::optional<RspMsg> Take();
  std::size_t Count() const { return count_.load(); }
  // Observer hook (tests, a host that sleeps until input arrives): called under obj() after each
  // frame AddNetpkg queued. Set under obj() too, so any thread may set it.
  void SetQueuedHook(std::function<void()> hook);
  // A new connection: frames of earlier ones are no longer queued. Returns its number.
  int NextGeneration();
  int generation() const { return generation_.load(); }

  // The one frame that waits for a connection (see NetSvc::SendMsg): sent at once when the
  // current connection is already up, else kept for it.
  void HoldOrSend(net::Bytes frame);
  // The current connection is up (network thread): a held frame goes out on it now. The
  // session is known here before the socket publishes it, so no frame falls between the two.
  void Connected(const std::shared_ptr<net::PESessionBase>& session, int generation);

  // The current connection failed to come up or ended (network thread): the service learns of
  // it through TakeFailure once the frames it delivered have been dispatched. Any thread.
  void Failed(int generation);
  // True once per failure of the current connection. Main thread.
  bool TakeFailure() { return failed_.exchange(false); }

  // How a line of the socket layer's log hook enters the application log: None as "Log:"
  // information, Warn as "warn:" warning, Error as "Error:" error, Info as "Info:" information;
  // any other level not at all.
  struct SocketLogEntry {
    std::string_view prefix;
    Severity severity;
  };
  static std::optional<SocketLogEntry> ForSocketLevel(net::LogLevel level);

  // The log line of a frame handed to a session: "msg.Length:" and its bytes, header included.
  static std::string SentLine(std::size_t bytes) { return "msg.Length:" + std::to_string(bytes); }

  // The application log, until Detach(). Any thread.
  void AttachLog(Log* log);
  void WriteLog(Severity severity, std::string_view text);
  // A line of the socket layer's hook, mapped by ForSocketLevel.
  void WriteSocketLog(net::LogLevel level, std::string_view line);
  void Detach();

 private:
  std::deque<RspMsg> msgQue_;  // guarded by obj()
  std::atomic<std::size_t> count_{0};
  std::size_t queuedBytes_ = 0;  // guarded by obj()
  std::function<void()> queuedHook_;  // guarded by obj()
  bool full_ = false;            // guarded by obj(): the drop was reported
  std::atomic<int> generation_{0};
  std::atomic<bool> failed_{false};
  std::mutex heldMutex_;
  std::optional<net::Bytes> held_;
  std::weak_ptr<net::PESessionBase> connected_;  // of the current generation
  bool detached_ = false;  // guarded by heldMutex_
  std::mutex logMutex_;
  Log* log_ = nullptr;
};

}  // namespace mg
