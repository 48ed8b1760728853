#pragma once
#include <memory>
#include <vector>

#include "platform/core/Math.h"

namespace mg {

class Engine;
class Collider2D;
class Transform;

struct Collision2D {
  Collider2D* collider = nullptr;       // the other collider
  Collider2D* otherCollider = nullptr;  // this side's collider
};

// The 2D physics world. Stepped by the engine once per physics step; contact reports go to
// components after the step, never from inside the solver.
class Physics2D {
 public:
  explicit Physics2D(Engine& engine);
  ~Physics2D();
  void Step(double dt);
  // All colliders overlapping a box centred at `centre`, rotated by `angleDeg`, in query order.
  std::vector<Collider2D*> OverlapBoxAll(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask = ~0u);
  // The first collider overlapping the box whose entity's layer is in `layerMask`, or null.
  Collider2D* OverlapBox(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask = ~0u);
  Vec2 gravity{0, 0};

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Engine& engine_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg
