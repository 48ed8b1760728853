#pragma once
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
  // Feeding (window, scripted input, tests). Positions are canvas units, origin at the centre.
  void PointerDown(Vec2 p) { position_ = p, held_ = true, downThisFrame_ = true; }
  void PointerUp(Vec2 p) { position_ = p, held_ = false, upThisFrame_ = true; }
  void PointerMove(Vec2 p) { position_ = p; }
  void KeyDown(const Key& k) { keysDown_.insert(k), keysHeld_.insert(k); }
  void KeyUp(const Key& k) { keysHeld_.erase(k); }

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
  Vec2 position_{};
  bool held_ = false, downThisFrame_ = false, upThisFrame_ = false;
  std::set<Key> keysDown_, keysHeld_;
};

}  // namespace mg
