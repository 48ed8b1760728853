#pragma once
#include <functional>
#include <string>
#include <vector>

namespace mg {

class Log;
struct Time;

// Every script error of a run: counted, written to the log and handed to the listeners (the
// on-screen panel). A text that came within the last second is not logged again, also when
// other errors came in between (two errors taking turns each frame); once a second has passed
// "(repeated N times: first line)" reports how often it came meanwhile. Main thread only.
class ScriptErrors {
 public:
  using Listener = std::function<void(const std::string& text)>;

  ScriptErrors(Log& log, const Time& time) : log_(log), time_(time) {}

  void Report(const std::string& text);
  // The game ran out of its time budget: `text` is reported (with the game's line where it ran
  // out) and the game is stopped for good. Later reports are consequences and are dropped.
  void Stop(const std::string& text);
  bool stopped() const { return stopped_; }
  const bool& stoppedFlag() const { return stopped_; }
  int count() const { return count_; }
  const std::string& last() const { return last_; }
  void AddListener(Listener l) { listeners_.push_back(std::move(l)); }
  void ClearListeners() { listeners_.clear(); }
  // An error already written to the log by its reporter: counted and shown, not logged again.
  void CountLogged(const std::string& text);
  // The error shown is fixed (a good reload): the listeners get an empty text.
  void Resolved();
  // Writes the pending "(repeated N times)" line, if any (end of run).
  void Flush();

  static constexpr double kRepeatInterval = 1.0;  // seconds between two lines about one error

 private:
  Log& log_;
  const Time& time_;
  std::vector<Listener> listeners_;
  struct Recent {
    std::string text;
    double lastLogged = 0;
    double lastSeen = 0;
    int repeats = 0;  // times it came since it was last logged
  };
  void FlushOne(Recent& r);
  // Errors seen within the last interval; a few, so a storm of distinct texts costs little.
  static constexpr size_t kRecentKept = 16;
  int count_ = 0;
  std::string last_;
  std::vector<Recent> recent_;
  bool stopped_ = false;
};

}  // namespace mg
