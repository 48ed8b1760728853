/*
 * Passes data between the network thread and the service. Received frames go through a
 * byte-limited queue, while one outgoing frame can wait for a connection. A generation number ties
 * both directions to the current connection, so calls carrying an older number change nothing. The
 * queue, the held frame and the log pointer each have their own lock. WriteLog is called with
 * obj() or heldMutex_ held, so taking either of those under logMutex_ could deadlock.
 */
#include "net/NetSvcLink.h"

#include <string>

namespace mg {

std::recursive_mutex& NetSvcLink::obj() {
  static std::recursive_mutex m;
  return m;
}

void NetSvcLink::AddNetpkg(net::Bytes bytes, net::CMD cmd, int generation) {
  std::lock_guard lock(obj());
  // Compared under the lock that NextGeneration and Detach hold while raising the number, so an
  // outdated frame cannot slip in after the change.
  if (generation != generation_.load()) return;
  if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) {
    if (!full_) WriteLog(Severity::Warning, "NetSvc: " + std::to_string(kMaxQueuedBytes) + " bytes wait for dispatch; dropping frames");
    full_ = true;
    return;
  }
  queuedBytes_ += bytes.size();
  msgQue_.push_back({cmd, std::move(bytes)});
  ++count_;
  if (queuedHook_) queuedHook_();
}

void NetSvcLink::SetQueuedHook(std::function<void()> hook) {
  std::lock_guard lock(obj());
  queuedHook_ = std::move(hook);
}

std::optional<NetSvcLink::RspMsg> NetSvcLink::Take() {
  std::lock_guard lock(obj());
  if (msgQue_.empty()) return std::nullopt;
  RspMsg m = std::move(msgQue_.front());
  msgQue_.pop_front();
  --count_;
  queuedBytes_ -= m.mainMsg.size();
  // The warning is armed again only when no bytes are left waiting, so a queue hovering near its
  // limit does not log each dropped frame.
  if (queuedBytes_ == 0) full_ = false;
  return m;
}

void NetSvcLink::Failed(int generation) {
  std::lock_guard lock(obj());
  if (generation == generation_.load()) failed_ = true;
}

int NetSvcLink::NextGeneration() {
  int g;
  {
    std::lock_guard lock(obj());
    g = ++generation_;
    failed_ = false;
  }
  std::lock_guard lock(heldMutex_);
  // Without this, HoldOrSend would write to the replaced session. A held frame is kept and goes
  // out on the new connection.
  connected_.reset();
  return g;
}

void NetSvcLink::HoldOrSend(net::Bytes frame) {
  std::lock_guard lock(heldMutex_);
  if (detached_) return;
  if (auto s = connected_.lock()) {
    std::size_t size = frame.size();
    s->SendMsg(std::move(frame));
    WriteLog(Severity::Info, SentLine(size));
    return;
  }
  // There is one slot: a second frame held before the connection is up replaces the first.
  held_ = std::move(frame);
}

void NetSvcLink::Connected(const std::shared_ptr<net::PESessionBase>& session, int generation) {
  std::lock_guard lock(heldMutex_);
  if (detached_ || generation != generation_.load()) return;
  connected_ = session;
  if (held_) {
    // Logged when it really leaves, not when it was put aside.
    std::size_t size = held_->size();
    session->SendMsg(std::move(*held_));
    // Moving the bytes out leaves the optional engaged, so without the reset the next connection
    // would send a moved-from frame.
    held_.reset();
    WriteLog(Severity::Info, SentLine(size));
  }
}

void NetSvcLink::AttachLog(Log* log) {
  std::lock_guard lock(logMutex_);
  log_ = log;
}

std::optional<NetSvcLink::SocketLogEntry> NetSvcLink::ForSocketLevel(net::LogLevel level) {
  switch (level) {
    case net::LogLevel::None: return SocketLogEntry{"Log:", Severity::Info};
    case net::LogLevel::Warn: return SocketLogEntry{"warn:", Severity::Warning};
    case net::LogLevel::Error: return SocketLogEntry{"Error:", Severity::Error};
    case net::LogLevel::Info: return SocketLogEntry{"Info:", Severity::Info};
  }
  return std::nullopt;
}

void NetSvcLink::WriteLog(Severity severity, std::string_view text) {
  std::lock_guard lock(logMutex_);
  if (log_) log_->Write(severity, text);
}

void NetSvcLink::WriteSocketLog(net::LogLevel level, std::string_view line) {
  auto entry = ForSocketLevel(level);
  if (!entry) return;
  std::string text(entry->prefix);
  text += line;
  WriteLog(entry->severity, text);
}

void NetSvcLink::Detach() {
  {
    std::lock_guard lock(heldMutex_);
    detached_ = true;
    held_.reset();
    connected_.reset();
  }
  {
    std::lock_guard lock(obj());
    msgQue_.clear();
    count_ = 0;
    queuedBytes_ = 0;
    // Sessions still carrying the last number now fail the check in AddNetpkg, so the cleared
    // queue stays empty.
    ++generation_;
  }
  std::lock_guard lock(logMutex_);
  log_ = nullptr;
}

}  // namespace mg
