#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mg {

enum class Severity { Info, Warning, Error };

// The application log. Safe to call from any thread; sinks run under the log's lock.
class Log {
 public:
  using Sink = std::function<void(Severity, std::string_view)>;

  void Info(std::string_view text) { Write(Severity::Info, text); }
  void Warning(std::string_view text) { Write(Severity::Warning, text); }
  void Error(std::string_view text) { Write(Severity::Error, text); }
  void Write(Severity s, std::string_view text);

  int AddSink(Sink sink);
  void RemoveSink(int id);

  // Writes "[I] text", "[W] text", "[E] text" lines to stderr.
  static Sink ConsoleSink();

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, Sink>> sinks_;
  int nextId_ = 1;
};

// Collects lines for assertions; attach with Capture capture(log).
class LogCapture {
 public:
  explicit LogCapture(Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    Severity severity;
    std::string text;
  };
  std::vector<Line> Lines() const;
  std::vector<std::string> Texts() const;
  bool Contains(std::string_view exact) const;
  int Count(std::string_view exact) const;
  void Clear();

 private:
  Log& log_;
  int id_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace mg
