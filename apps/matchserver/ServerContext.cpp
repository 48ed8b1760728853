/*
 * Gives log lines and replies one common way out. A line about a client passes its connection's
 * limiter in Log and then the address budget in LogFrom, so a noisy connection is held back before
 * it uses up what its address shares. SendCode builds a reply and hands it to SendFrame, which
 * checks the size before queueing it.
 */
#include "ServerContext.h"

#include <cstdio>

#include "net/MyTools.h"
#include "net/Protocol.h"
#include "net/PEPkg.h"
#include "net/RspOnlyCode.h"

namespace mg::matchserver {

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

Clock::duration Span(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string ServerContext::Url(std::string_view name) const {
  return "http://" + urlHost + ":" + std::to_string(httpPort) + "/avatar/" + std::string(name) + ".png";
}

std::string ServerContext::Who(const ServerConnection& c) const {
  return "client #" + std::to_string(c.id()) + (c.loggedIn ? " (" + c.user.userName + ")" : "");
}

void ServerContext::Log(ServerConnection& c, const std::string& line) {
  switch (c.logLimit.Next(Clock::now())) {
    case LogLimiter::Verdict::Write: return LogFrom(c.address(), line);
    case LogLimiter::Verdict::WriteNotice:
      // The notice takes the place of the line that brought it about, and still has to pass the
      // address budget.
      return LogFrom(c.address(), Who(c) + ": too many log lines; more are dropped for up to " +
                                      Seconds(options.logWindow) + " s");
    case LogLimiter::Verdict::Drop: return;
  }
}

void ServerContext::LogFrom(const std::string& address, const std::string& line) {
  std::optional<std::string> summary;
  bool write = budget->Allow(address, Clock::now(), summary);
  // The summary is logged whether or not this line may be written, and ahead of it.
  if (summary) log(*summary);
  if (write) log(line);
}

LogLimiter ServerContext::Limiter() const { return LogLimiter(options.logBurst, Span(options.logWindow)); }

void ServerContext::SendFrame(ServerConnection& c, net::Bytes frame) {
  // The limit is on the body alone, so frame must begin with its head.
  if (frame.size() - net::kHeadSize > static_cast<std::size_t>(net::PEPkg::kMaxBodyLen)) {
    Log(c, Who(c) + ": not sent: a reply of " + std::to_string(frame.size() - net::kHeadSize) +
               " bytes is over the limit of " + std::to_string(net::PEPkg::kMaxBodyLen) + " bytes");
    return;
  }
  c.Send(std::move(frame));
}

void ServerContext::SendCode(ServerConnection& c, int code, const char* msg, std::optional<std::string> data) {
  net::RspOnlyCode r;
  r.code = code;
  r.msg = msg;
  r.data = std::move(data);
  SendFrame(c, net::MyTools::Frame(static_cast<std::uint8_t>(net::CMD::RspOnlyCode), r.ToJsonText()));
}

bool ServerContext::ToLobby(ServerConnection& c, net::CMD cmd, std::span<const std::uint8_t> body) {
  // The body lives only until OnFrame returns, so the frame is kept for the new loop. The false
  // returned below is for OnFrame to pass on, which stops reading here.
  c.Carry(cmd, body);
  c.MoveTo(*LobbyLoop().poller, 0);
  return false;
}

}  // namespace mg::matchserver
