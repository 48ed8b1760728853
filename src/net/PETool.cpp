/*
 * Formats log lines and sends each to the installed callback or, without one, to the console with
 * a banner. All settings sit in one process-wide Hook: the on/off flag is atomic, and the two
 * writers are guarded by its mutex.
 */
#include "net/PETool.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace mg::net {
namespace {

struct Hook {
  std::atomic<bool> log{true};
  std::mutex mutex;
  // Held by shared_ptr so that LogMsg can copy the pointer under the lock and call it afterwards:
  // the callback may use PETool itself, and a replaced one lives until running calls return.
  std::shared_ptr<const PETool::LogCallback> logCB;
  std::shared_ptr<const PETool::ConsoleWriter> console;
};

Hook& hook() {
  static Hook h;
  return h;
}

// Separate from Hook's mutex, so slow output does not block changes to the settings. It covers one
// line, not a banner together with its message.
std::mutex& stdoutMutex() {
  static std::mutex m;
  return m;
}

void WriteStdout(std::string_view text) {
  std::lock_guard lock(stdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

void PETool::LogMsg(std::string_view msg, LogLevel lv) {
  Hook& h = hook();
  if (!h.log.load()) return;
  std::string line = TimeStamp();
  line += " >> ";
  line += msg;

  std::shared_ptr<const LogCallback> cb;
  std::shared_ptr<const ConsoleWriter> console;
  {
    std::lock_guard lock(h.mutex);
    cb = h.logCB;
    console = h.console;
  }
  if (cb) {
    (*cb)(line, lv);
    return;
  }
  auto write = [&](std::string_view text) {
    if (console) {
      (*console)(text);
    } else {
      WriteStdout(text);
    }
  };
  switch (lv) {
    case LogLevel::None: break;
    case LogLevel::Warn: write(kWarnBanner); break;
    case LogLevel::Error: write(kErrorBanner); break;
    case LogLevel::Info: write(kInfoBanner); break;
    default:
      write(kErrorBanner);
      // The newline here and the one WriteStdout adds leave a blank line after the message.
      line += " >> Unknow Log Type\n";
      break;
  }
  write(line);
}

void PETool::SetLog(bool log, LogCallback logCB) {
  Hook& h = hook();
  // Passing true does not switch logging back on; only Reset stores true.
  if (!log) h.log.store(false);
  if (logCB) {
    auto cb = std::make_shared<const LogCallback>(std::move(logCB));
    std::lock_guard lock(h.mutex);
    h.logCB = std::move(cb);
  }
}

bool PETool::LogEnabled() { return hook().log.load(); }

void PETool::SetConsoleWriter(ConsoleWriter writer) {
  Hook& h = hook();
  std::shared_ptr<const ConsoleWriter> w;
  if (writer) w = std::make_shared<const ConsoleWriter>(std::move(writer));
  std::lock_guard lock(h.mutex);
  h.console = std::move(w);
}

void PETool::Reset() {
  Hook& h = hook();
  std::lock_guard lock(h.mutex);
  h.log.store(true);
  h.logCB.reset();
  h.console.reset();
}

}  // namespace mg::net
