// matchserver: the reference match server (see docs/wire-protocol.md).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <pthread.h>

#include "MatchServer.h"
#include "ServerOptions.h"
#include "UserDirectory.h"

int main(int argc, char** argv) {
  using namespace mg::matchserver;
  ParsedArgs parsed = ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.what == ParsedArgs::What::Help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (parsed.what == ParsedArgs::What::Error) {
    std::fprintf(stderr, "matchserver: %s\n", parsed.message.c_str());
    return 2;
  }
  if (!parsed.options.usersFile.empty()) {
    try {
      UserDirectory::Load(parsed.options.usersFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "matchserver: %s\n", e.what());
      return 2;
    }
  }

  if (const char* password = std::getenv("MATCHSERVER_REDIS_PASSWORD")) parsed.options.redisPassword = password;

  // Block the stop signals before any thread starts, so only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  MatchServer server(parsed.options);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "matchserver: %s\n", e.what());
    return 1;
  }
  int sig = 0;
  sigwait(&stop, &sig);
  server.Stop();
  return 0;
}
