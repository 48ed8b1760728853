#include <gtest/gtest.h>

#include "platform/core/Engine.h"

using namespace mg;

namespace {
std::vector<std::string> ErrorLines(const LogCapture& c) {
  std::vector<std::string> out;
  for (auto& l : c.Lines())
    if (l.severity == Severity::Error) out.push_back(l.text);
  return out;
}
}  // namespace

// An error of every frame is logged once, then counted once a second.
TEST(ScriptErrors, TheSameErrorEveryFrameIsLoggedOnceASecond) {
  Log log;
  Time time;
  LogCapture capture(log);
  ScriptErrors errors(log, time);
  std::vector<std::string> shown;
  errors.AddListener([&](const std::string& t) { shown.push_back(t); });
  for (int i = 0; i < 121; ++i) {
    time.unscaledTime = i / 60.0;
    errors.Report("x.lua:1: boom");
  }
  time.unscaledTime = 3.5;
  errors.Report("y.lua:2: other");
  errors.Report("x.lua:1: boom");
  errors.Flush();
  EXPECT_EQ(ErrorLines(capture), (std::vector<std::string>{"x.lua:1: boom", "(repeated 60 times: x.lua:1: boom)",
                                                           "(repeated 60 times: x.lua:1: boom)", "y.lua:2: other", "x.lua:1: boom"}));
  EXPECT_EQ(errors.count(), 123);
  EXPECT_EQ(shown.size(), 123u) << "the panel shows every one";
  EXPECT_EQ(errors.last(), "x.lua:1: boom");
}

TEST(ScriptErrors, ARepeatIsReportedWhenTheRunEnds) {
  Log log;
  Time time;
  LogCapture capture(log);
  ScriptErrors errors(log, time);
  errors.Report("e");
  errors.Report("e");
  errors.Report("e");
  errors.Flush();
  errors.Flush();
  EXPECT_EQ(ErrorLines(capture), (std::vector<std::string>{"e", "(repeated 2 times: e)"}));
}

// Two errors taking turns every frame collapse like one; each repeat line names its error by
// its first line (the traceback stays out).
TEST(ScriptErrors, AlternatingErrorsCollapseAndRepeatsNameTheirError) {
  Log log;
  Time time;
  LogCapture capture(log);
  ScriptErrors errors(log, time);
  for (int i = 0; i < 90; ++i) {
    time.unscaledTime = i / 60.0;
    errors.Report("a.lua:1: first\nstack traceback:\n\t[C]: in ?");
    errors.Report("b.lua:2: second");
  }
  errors.Flush();
  EXPECT_EQ(ErrorLines(capture), (std::vector<std::string>{"a.lua:1: first\nstack traceback:\n\t[C]: in ?", "b.lua:2: second",
                                                           "(repeated 60 times: a.lua:1: first)", "(repeated 60 times: b.lua:2: second)",
                                                           "(repeated 29 times: a.lua:1: first)", "(repeated 29 times: b.lua:2: second)"}));
  EXPECT_EQ(errors.count(), 180);
}

// A good reload clears the panel: the listeners get an empty text.
TEST(ScriptErrors, ResolvedClearsThePanel) {
  Log log;
  Time time;
  ScriptErrors errors(log, time);
  std::vector<std::string> shown;
  errors.AddListener([&](const std::string& t) { shown.push_back(t); });
  errors.Report("x.lua:1: boom");
  errors.Resolved();
  EXPECT_EQ(shown, (std::vector<std::string>{"x.lua:1: boom", ""}));
}

// The engine counts a script error that escapes a component hook; other errors are logged only.
TEST(ScriptErrors, TheEngineCountsScriptErrorsItCatches) {
  EngineOptions o;
  o.persistentDataPath = testing::TempDir();
  Engine engine(o);
  LogCapture capture(engine.log());
  engine.Guarded([] { throw ScriptError("game.lua:3: attempt to index a nil value"); });
  engine.Guarded([] { throw std::runtime_error("not a script's"); });
  EXPECT_EQ(engine.scriptErrors().count(), 1);
  EXPECT_EQ(ErrorLines(capture), (std::vector<std::string>{"game.lua:3: attempt to index a nil value", "not a script's"}));
}
