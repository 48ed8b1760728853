#pragma once
#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

// Something drawn in canvas space: a rectangle of `size` units centred on the transform.
class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  Vec2 size{100, 100};
  bool raycastTarget = true;
  // True when the canvas point lies inside the rectangle as placed in the world.
  bool Contains(Vec2 canvasPoint) const;
};

}  // namespace mg
