#pragma once
#include <functional>
#include <set>
#include <string>

#include "platform/core/Math.h"

namespace mg {

// Keys the engine knows by name ("a", "escape", "space", ...: lower-case names).
using Key = std::string;

// Pointer (mouse or first touch) and keyboard state of the current frame. The window or a script
// feeds events between frames; flags of "this frame" clear when the frame ends.
class Input {
 public:
  enum class Event { Down, Up, Move, KeyDown, KeyUp };
  // Feeding (window, scripted input, tests). Positions are canvas units, origin at the centre.
  void PointerDown(Vec2 p) { Feed(Event::Down, p, {}); }
  void PointerUp(Vec2 p) { Feed(Event::Up, p, {}); }
  void PointerMove(Vec2 p) { Feed(Event::Move, p, {}); }
  void KeyDown(const Key& k) { Feed(Event::KeyDown, {}, k); }
  void KeyUp(const Key& k) { Feed(Event::KeyUp, {}, k); }
  // Sees every event fed; false drops it (a replay takes its input from the recording alone).
  using Gate = std::function<bool(Event, Vec2, const Key&)>;
  void SetGate(Gate gate) { gate_ = std::move(gate); }
  // Applies an event past the gate.
  void Apply(Event e, Vec2 p, const Key& k) {
    switch (e) {
      case Event::Down: position_ = p, held_ = true, downThisFrame_ = true; break;
      case Event::Up: position_ = p, held_ = false, upThisFrame_ = true; break;
      case Event::Move: position_ = p; break;
      case Event::KeyDown: keysDown_.insert(k), keysHeld_.insert(k); break;
      case Event::KeyUp: keysHeld_.erase(k); break;
    }
  }

  // Queries.
  bool GetPointerDown() const { return downThisFrame_; }
  bool GetPointerUp() const { return upThisFrame_; }
  bool GetPointer() const { return held_; }
  Vec2 pointerPosition() const { return position_; }
  bool GetKeyDown(const Key& k) const { return keysDown_.count(k) > 0; }
  bool GetKey(const Key& k) const { return keysHeld_.count(k) > 0; }

  void EndFrame() {
    downThisFrame_ = upThisFrame_ = false;
    keysDown_.clear();
  }

 private:
  void Feed(Event e, Vec2 p, const Key& k) {
    if (!gate_ || gate_(e, p, k)) Apply(e, p, k);
  }
  Gate gate_;
  Vec2 position_{};
  bool held_ = false, downThisFrame_ = false, upThisFrame_ = false;
  std::set<Key> keysDown_, keysHeld_;
};

}  // namespace mg
