/*
 * Maps the canvas point into local space, so rotation and scale count; edges are inside.
 */
#include "platform/ui/Graphic.h"

#include <cmath>

#include "platform/core/Entity.h"

namespace mg {

bool Graphic::Contains(Vec2 p) const {
  Vec2 l = transform().WorldMatrix().Inverse().Apply(p);
  return std::fabs(l.x) <= size.x / 2 && std::fabs(l.y) <= size.y / 2;
}

}  // namespace mg
