#include "platform/core/ScriptErrors.h"

#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace mg {

void ScriptErrors::Report(const std::string& text) {
  if (stopped_) return;
  ++count_;
  double now = time_.unscaledTime;
  if (count_ > 1 && text == last_) {
    ++repeats_;
    if (now - lastLogged_ >= kRepeatInterval) Flush();
  } else {
    Flush();
    last_ = text;
    lastLogged_ = now;
    log_.Error(text);
  }
  for (auto& l : listeners_) l(text);
}

void ScriptErrors::Stop(const std::string& text) {
  if (stopped_) return;
  Report(text);
  stopped_ = true;
}

void ScriptErrors::Flush() {
  if (repeats_ == 0) return;
  log_.Error("(repeated " + std::to_string(repeats_) + " times)");
  repeats_ = 0;
  lastLogged_ = time_.unscaledTime;
}

}  // namespace mg
