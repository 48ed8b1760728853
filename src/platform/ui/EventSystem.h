#pragma once
#include "platform/core/Object.h"
#include "platform/ui/PointerEvents.h"

namespace mg {

class Engine;
class Graphic;

// Routes pointer input to the UI: the topmost raycast target under the pointer receives down,
// up, drag and click (a click is a down and an up on the same handler).
class EventSystem {
 public:
  explicit EventSystem(Engine& engine) : engine_(engine) {}
  // Called by the engine each frame before the updates.
  void Process();
  // Whether the pointer is over a raycast target of the UI now.
  bool IsPointerOverUI() const;
  // Topmost raycast target at a canvas point, or null.
  Graphic* Raycast(Vec2 p) const;
  bool enabled = true;

 private:
  Engine& engine_;
  Ref<Entity> pressed_;
  Ref<Entity> pressedClick_;
  Vec2 pressPosition_{}, last_{};
};

}  // namespace mg
