#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ServerOptions.h"

namespace mg::matchserver {

// What the server holds at one moment, summed over its loops.
struct ServerStats {
  std::size_t connections = 0;
  std::size_t framesUnderWay = 0;  // connections in the middle of a frame
  std::size_t bufferedBytes = 0;   // read buffers, partial frames and unsent replies
  std::size_t rooms = 0;
  int httpBusy = 0;  // avatar connections being served, and the most at once so far
  int httpPeak = 0;
};

// The reference match server.
//
// ReqLogin is answered with RspOnlyCode 10020; a token holds one session, so a second login
// ends the older one (10040, then closed). Two logged-in clients (never of one token) that sent
// ReqMatch are put in a room and each gets RspOnlyCode 10021 whose data is the RspMatch of the
// other. A ReqUpdateScore is relayed to the other member of the sender's room as a command-4
// frame (a final score with its mark); a ReqGameOver closes the room. A member left behind by
// its opponent before both rounds were over is told with 10050. Frames from connections that never logged in, or about a room the
// sender is not in, are dropped and logged. A frame over 1 MiB, an empty frame or a body that is
// not a readable JSON record closes that client only. With botAfter, a client left waiting that
// long plays against a bot that scores now and then. Avatar images are served over HTTP.
//
// Threads: options.ioThreads event loops. Loop 0 accepts, logs players in and matches them; each
// room is given to one loop (in turn) and both its players' connections move there, so a relay
// never crosses threads. Every limit in ServerOptions applies.
class MatchServer {
 public:
  using LogSink = std::function<void(std::string_view line)>;

  // log: receives every server log line, from the server's threads; default: stderr.
  explicit MatchServer(ServerOptions options, LogSink log = {});
  ~MatchServer();
  MatchServer(const MatchServer&) = delete;
  MatchServer& operator=(const MatchServer&) = delete;

  // Loads the users file, binds both ports and starts serving on background threads. Throws
  // std::runtime_error with a one-line reason.
  void Start();
  // Closes every connection and stops; also done by the destructor.
  void Stop();

  int Port() const;
  int HttpPort() const;
  // The URL under which the built-in avatar `name` ("male", "female", "bot") is served.
  std::string AvatarUrl(std::string_view name) const;
  // Asks every loop; any thread.
  ServerStats Stats() const;
  // Observer hook (tests, monitoring): called on a server thread after a change to what Stats()
  // counts besides buffered bytes: a connection opened, closed or moved between loops, a frame
  // begun or finished over several reads, a room opened or closed, an avatar request begun or
  // ended. It must return quickly and not call into the server. Set before Start().
  void SetChangeHook(std::function<void()> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg::matchserver
