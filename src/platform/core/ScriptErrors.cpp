/*
 * Counts script errors, passes them to listeners and thins out repeats in the log. Report keeps a
 * short list of recent texts with their times, and FlushOne turns the repeats held back into one
 * summary line. Listeners hear about repeats too, also when the log line is held back.
 */
#include "platform/core/ScriptErrors.h"

#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace mg {

void ScriptErrors::Report(const std::string& text) {
  if (stopped_) return;
  ++count_;
  last_ = text;
  double now = time_.unscaledTime;
  Recent* seen = nullptr;
  for (auto& r : recent_)
    if (r.text == text) seen = &r;
  // With one text at 0, 0.5 and 1.0 seconds, the first is logged, the second only counted, and the
  // third writes "repeated 2 times" and restarts the interval.
  if (seen && now - seen->lastSeen < kRepeatInterval) {
    ++seen->repeats;
    seen->lastSeen = now;
    if (now - seen->lastLogged >= kRepeatInterval) FlushOne(*seen);
  } else {
    // Errors not seen for an interval (this one among them) are done with: their counts are
    // written now.
    std::erase_if(recent_, [&](Recent& r) {
      if (now - r.lastSeen < kRepeatInterval) return false;
      FlushOne(r);
      return true;
    });
    if (recent_.size() >= kRecentKept) {
      FlushOne(recent_.front());
      recent_.erase(recent_.begin());
    }
    log_.Error(text);
    recent_.push_back({text, now, now, 0});
  }
  for (auto& l : listeners_) l(text);
}

void ScriptErrors::Stop(const std::string& text) {
  if (stopped_) return;
  // Has to come before stopped_ is set, or Report would drop the text.
  Report(text);
  stopped_ = true;
}

void ScriptErrors::FlushOne(Recent& r) {
  if (r.repeats == 0) return;
  std::string first = r.text.substr(0, r.text.find('\n'));
  log_.Error("(repeated " + std::to_string(r.repeats) + " times: " + first + ")");
  r.repeats = 0;
  r.lastLogged = time_.unscaledTime;
}

void ScriptErrors::Flush() {
  for (auto& r : recent_) FlushOne(r);
}

void ScriptErrors::CountLogged(const std::string& text) {
  if (stopped_) return;
  ++count_;
  last_ = text;
  for (auto& l : listeners_) l(text);
}

void ScriptErrors::Resolved() {
  for (auto& l : listeners_) l(std::string());
}

}  // namespace mg
