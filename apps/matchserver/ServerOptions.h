#pragma once
#include <string>
#include <vector>

namespace mg::matchserver {

struct ServerOptions {
  std::string host = "127.0.0.1";  // numeric IPv4 address to bind
  int port = 8899;                 // 0: any free port
  double botAfter = 0;             // seconds a lone client waits before a bot joins; 0: never
  double botScoreEvery = 1.5;      // mean seconds between two bot scores
  std::string usersFile;           // JSON object: token -> {userName, gender, avatar}
  int httpPort = 8900;             // avatar images (the client's debug profiles name this port); 0: any free port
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
