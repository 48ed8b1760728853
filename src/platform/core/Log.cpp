/*
 * Passes each log line to the registered sinks in the order they were added. Write, AddSink and
 * RemoveSink share one non-recursive mutex, so a sink must not call back into the same log. A
 * LogCapture registers its own sink and keeps the lines under a second mutex, so reading them does
 * not need the log's lock.
 */
#include "platform/core/Log.h"

#include <cstdio>

namespace mg {

void Log::Write(Severity s, std::string_view text) {
  std::lock_guard lock(mutex_);
  for (auto& [id, sink] : sinks_) sink(s, text);
}

int Log::AddSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sinks_.emplace_back(nextId_, std::move(sink));
  return nextId_++;
}

void Log::RemoveSink(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](auto& p) { return p.first == id; });
}

Log::Sink Log::ConsoleSink() {
  return [](Severity s, std::string_view text) {
    const char* tag = s == Severity::Info ? "[I] " : s == Severity::Warning ? "[W] " : "[E] ";
    std::string line = tag;
    line.append(text);
    line.push_back('\n');
    // One buffer and one fwrite keep prefix, text and newline together.
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
}

LogCapture::LogCapture(Log& log) : log_(log) {
  id_ = log_.AddSink([this](Severity s, std::string_view t) {
    std::lock_guard lock(mutex_);
    lines_.push_back({s, std::string(t)});
  });
}

// RemoveSink waits for a running Write, so no sink call reaches this object afterwards.
LogCapture::~LogCapture() { log_.RemoveSink(id_); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view exact) const { return Count(exact) > 0; }

int LogCapture::Count(std::string_view exact) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (auto& l : lines_) n += l.text == exact;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace mg
