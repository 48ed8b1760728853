#pragma once
// Runs the real minigame binary (MINIGAME_BIN) from the source folder, as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../support/TestClock.h"

namespace mg::test {

struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
  bool Has(const std::string& s) const { return out.find(s) != std::string::npos; }
  int Count(const std::string& s) const {
    int n = 0;
    for (size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  }
};

// Runs a shell command line; its exit status and everything it printed.
inline Result RunShell(const std::string& cmd) {
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A run of a game reads the local date-time; unless the test sets one it starts at the fixed
// test moment, so the wheel's day logic gives the same answer on any day and across midnight.
inline std::string WithTestClock(const std::string& args) {
  bool runsGame = args.rfind("play", 0) == 0 || args.rfind("launch", 0) == 0;
  // A replay takes its date-time from its recording.
  if (!runsGame || args.find("--now") != std::string::npos || args.find("--help") != std::string::npos ||
      args.find("--replay") != std::string::npos)
    return args;
  return args + " --now \"" + kTestNowText + "\"";
}

// minigame ARGS without a display; `env`: VAR=VALUE words for its environment.
inline Result Exec(const std::string& args, const std::string& env = "") {
  return RunShell(std::string("cd ") + MG_SOURCE_DIR + " && env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + MINIGAME_BIN +
                  " " + WithTestClock(args) + " 2>&1");
}

// A test of the command line with a scratch folder of its own, removed at the end.
class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("mg-cli-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Data() const { return (dir / "data").string(); }
  std::filesystem::path dir;
};

}  // namespace mg::test
