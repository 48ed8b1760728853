#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ServerTestUtil.h"

namespace mg::net {
namespace {

using namespace test;

// The protocol as a separate Python 3 (standard library only) client sees it.
TEST(MatchServerPython, StdlibClientLogsInMatchesAndRelays) {
  ASSERT_EQ(std::system("python3 -c pass >/dev/null 2>&1"), 0) << "python3 is missing (scripts/setup installs it)";
  ServerLog log;
  TempDir dir;
  matchserver::ServerOptions o;
  o.usersFile = dir.Write("users.json", R"({"py-one": {}, "py-two": {}})");
  auto server = StartServer(o, log);
  std::string cmd = "python3 " NET_TEST_DIR "/py_client.py " + std::to_string(server->Port());
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace mg::net
