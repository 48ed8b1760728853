#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace mg::matchserver {

// Every limit of the server, with its default; docs/wire-protocol.md lists them.
struct ServerOptions {
  std::string host = "127.0.0.1";  // numeric IPv4 address to bind
  int port = 8899;                 // 0: any free port
  double botAfter = 0;             // seconds a lone client waits before a bot joins; 0: never
  double botScoreEvery = 1.5;      // mean seconds between two bot scores
  std::string usersFile;           // JSON object: token -> {userName, gender, avatar}
  int httpPort = 8900;             // avatar images (the client's debug profiles name this port); 0: any free port
  int ioThreads = 1;               // event loops; each room lives on one of them

  // Connections. At maxConnections a newcomer takes the place of the oldest connection that has
  // not logged in; with none, it is refused.
  int maxConnections = 4096;
  int maxPerAddress = 64;
  double frameTimeout = 10;  // seconds from the first byte of a frame to its last
  double loginTimeout = 10;  // seconds from connecting to ReqLogin
  double idleTimeout = 600;  // seconds without a byte from a logged-in client
  std::size_t maxPendingBytes = 4u << 20;  // replies a client may leave unread before it is dropped

  // Log lines about one connection: at most logBurst per logWindow seconds, then one notice.
  // Lines about all connections of one address: logAddressBurst per window; about all clients:
  // logGlobalBurst. What these drop is summed up in one "N lines suppressed" line.
  int logBurst = 20;
  double logWindow = 10;
  int logAddressBurst = 200;
  int logGlobalBurst = 2000;
  // A failed login from an address that failed before is answered after loginFailDelay seconds
  // times 2^(failures in the window - 1), at most loginFailMaxDelay: guessing tokens is slow.
  double loginFailDelay = 0.25;
  double loginFailMaxDelay = 8;

  // Avatar HTTP server: connections served at once, how long one read or write may take, and
  // how long a whole request may take to arrive.
  int httpMaxConnections = 64;
  double httpReadTimeout = 2;
  double httpWriteTimeout = 5;
  double httpRequestTimeout = 5;  // seconds for a whole request head (header capped at 8 KiB)
};

struct ParsedArgs {
  enum class What { Run, Help, Error } what = What::Run;
  ServerOptions options;
  std::string message;  // one line, for Error
};

// Parses the command line after the program name.
ParsedArgs ParseArgs(const std::vector<std::string>& args);
std::string Usage();

}  // namespace mg::matchserver
