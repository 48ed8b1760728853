#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "net/LogLevel.h"

namespace mg::net {

// Process-wide log hook of the socket layer. Callable from any thread.
//
// A line is "<local time HH:MM:SS> >> <msg>". With a callback installed the callback gets the line
// and the level and nothing else is written; otherwise the line goes to the console, after a banner
// for Warn, Error and Info (and the Error banner plus " >> Unknow Log Type\n" for unknown levels).
// Once logging is switched off it stays off (only Reset() restores it).
class PETool {
 public:
  using LogCallback = std::function<void(const std::string& line, LogLevel level)>;
  // Writes one console line; the default appends '\n' and writes to stdout.
  using ConsoleWriter = std::function<void(std::string_view text)>;

  static void LogMsg(std::string_view msg, LogLevel lv = LogLevel::Info);

  // false turns logging off for good (true leaves the flag as it is); a non-empty callback
  // replaces the installed one (an empty one leaves it).
  static void SetLog(bool log, LogCallback logCB);
  static bool LogEnabled();

  // Replaces the console writer; an empty writer restores stdout. Lets tests see console output.
  static void SetConsoleWriter(ConsoleWriter writer);

  // Back to the start-up state: logging on, no callback, console on stdout.
  static void Reset();

  static constexpr std::string_view kWarnBanner = "//--------------------Warn--------------------//";
  static constexpr std::string_view kErrorBanner = "//--------------------Error--------------------//";
  static constexpr std::string_view kInfoBanner = "//--------------------Info--------------------//";
};

}  // namespace mg::net
