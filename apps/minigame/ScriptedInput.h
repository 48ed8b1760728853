#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace mg {
class Engine;
}

namespace mg::cli {

// Input from a file, one event a line at a moment of play time:
//   0.5 tap 0 -600        (down now, up one frame later)
//   1.0 down 10 20 | 1.1 up 10 20 | 1.2 key a
//   2.0 click MiniGame/Main/ShopBtn   (a tap at the centre of the active object at that path)
// Blank lines and lines starting with '#' are ignored.
struct InputEvent {
  double at = 0;
  enum Kind { Tap, Down, Up, Key, Click } kind = Tap;
  Vec2 pos{};
  std::string key;   // Key: the key name; Click: the object path
  std::string where; // "<file>:<line>" for errors found while playing
};
// Bounds on an input file: its size (checked before reading) and its lines.
constexpr uintmax_t kMaxInputBytes = uintmax_t(4) << 20;
constexpr int kMaxInputLines = 100000;
// Throws std::runtime_error "<file>:<line>: ..." on a bad line or past kMaxInputLines.
std::vector<InputEvent> ParseInputScript(const std::string& text, const std::string& file);

// Feeds scripted events, and with autoplay taps by itself: the OK and play buttons when shown,
// else the playfield at a steady rhythm; after each collected level reward it leaves the game
// for a visit to the shop or the wheel, in turn. A click on a path that names no active object
// throws "<file>:<line>: ...".
class InputDriver {
 public:
  explicit InputDriver(Engine& e) : engine_(e) {}
  // Feeds the input of the coming frame; call before each Engine::Step.
  void BeforeFrame();
  std::vector<InputEvent> events;
  bool autoplay = false;
  double tapInterval = 0.75;
  int taps = 0;
  int visits = 0;
  double visitDelay = 2.0;  // play seconds from a collected reward to the visit

 private:
  struct Step {
    std::string path;  // the end of an active button's path; skipped when none matches
    double wait;       // seconds before the next step
  };
  void Press(Vec2 p);
  bool PressButton(const std::string& pathEnd);
  void PlanVisit();
  std::vector<Step> visit_;
  size_t visitStep_ = 0;
  double nextStepAt_ = 0;
  double visitAt_ = -1;
  Engine& engine_;
  size_t next_ = 0;
  bool releasePending_ = false;
  Vec2 releaseAt_{};
  double nextAutoTap_ = 1.0;
};

}  // namespace mg::cli
