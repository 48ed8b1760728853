#pragma once
#include <functional>
#include <string>
#include <vector>

namespace mg {

class Log;
struct Time;

// Every script error of a run: counted, written to the log and handed to the listeners (the
// on-screen panel). The same text again within a second is not logged again; once a second
// has passed "(repeated N times)" reports how often it came meanwhile. Main thread only.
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
  // Writes the pending "(repeated N times)" line, if any (end of run).
  void Flush();

  static constexpr double kRepeatInterval = 1.0;  // seconds between two lines about one error

 private:
  Log& log_;
  const Time& time_;
  std::vector<Listener> listeners_;
  int count_ = 0;
  std::string last_;
  double lastLogged_ = 0;
  int repeats_ = 0;  // times `last_` came since it was last logged
  bool stopped_ = false;
};

}  // namespace mg
