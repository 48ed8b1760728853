/*
 * Checks where PETool sends a log line and how it looks there. Its settings are shared by the
 * whole process, so the fixture resets them around each test and replaces the console writer with
 * one that collects the text. Lines go to an installed callback if there is one, otherwise to the
 * console, and switching logging off silences both.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "net/PESocket.h"
#include "net/PESession.h"
#include "net/GameMsg.h"
#include "net/PETool.h"

namespace mg::net {
namespace {

class PEToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PETool::Reset();
    // The writer holds `this`, so TearDown has to reset PETool before the fixture and its vector
    // go away.
    PETool::SetConsoleWriter([this](std::string_view text) { console.emplace_back(text); });
  }
  void TearDown() override { PETool::Reset(); }
  std::vector<std::string> console;
};

TEST_F(PEToolTest, CallbackGetsStampedLineAndLevel) {
  std::vector<std::pair<std::string, LogLevel>> got;
  PETool::SetLog(true, [&](const std::string& line, LogLevel lv) { got.emplace_back(line, lv); });
  PETool::LogMsg("hello", LogLevel::Warn);
  PETool::LogMsg("x", static_cast<LogLevel>(7));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::regex_match(got[0].first, std::regex(R"(\d\d:\d\d:\d\d >> hello)"))) << got[0].first;
  EXPECT_EQ(got[0].second, LogLevel::Warn);
  EXPECT_EQ(static_cast<int>(got[1].second), 7);  // an unknown level reaches the callback as it is
  // With a callback installed the console gets nothing, not even for an unknown level.
  EXPECT_TRUE(console.empty());

  // An empty callback leaves the installed one in place.
  PETool::SetLog(true, nullptr);
  PETool::LogMsg("again", LogLevel::None);
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(PEToolTest, ConsoleBannersByLevel) {
  struct Case {
    LogLevel lv;
    std::string_view banner;
  } cases[] = {
      {LogLevel::Warn, PETool::kWarnBanner},
      {LogLevel::Error, PETool::kErrorBanner},
      {LogLevel::Info, PETool::kInfoBanner},
  };
  for (const auto& c : cases) {
    console.clear();
    PETool::LogMsg("m", c.lv);
    // Banner and line arrive as two separate writes, banner first. LogLevel::None below has no
    // banner and makes a single write.
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console[0], c.banner);
    EXPECT_TRUE(std::regex_match(console[1], std::regex(R"(\d\d:\d\d:\d\d >> m)"))) << console[1];
  }
  // The loop compares with PETool's own constants; this literal catches a change to the constant
  // itself.
  EXPECT_EQ(PETool::kErrorBanner, "//--------------------Error--------------------//");

  console.clear();
  PETool::LogMsg("plain", LogLevel::None);
  ASSERT_EQ(console.size(), 1u);
  EXPECT_TRUE(console[0].ends_with(" >> plain"));
}

TEST_F(PEToolTest, UnknownLevelWithoutCallback) {
  PETool::LogMsg("odd", static_cast<LogLevel>(7));
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0], "//--------------------Error--------------------//");
  // Without a callback an unknown level is shown as an error, and its line gains a suffix and a
  // line break that the known levels don't have.
  EXPECT_TRUE(console[1].ends_with(" >> odd >> Unknow Log Type\n")) << console[1];
}

// Once logging is off, a later SetLog(true) doesn't bring it back. The calls go through
// PESocketBase but change PETool's state, as LogEnabled() shows.
TEST_F(PEToolTest, OffStaysOff) {
  int calls = 0;
  PESocketBase::SetLog(false, [&](const std::string&, LogLevel) { ++calls; });
  PETool::LogMsg("a", LogLevel::Error);
  PESocketBase::SetLog(true, nullptr);
  PETool::LogMsg("b", LogLevel::Info);
  EXPECT_FALSE(PETool::LogEnabled());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(console.empty());
}

}  // namespace
}  // namespace mg::net
