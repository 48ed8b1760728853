#pragma once
#include <memory>
#include <vector>

#include "platform/core/Math.h"

namespace mg {

class Engine;
class Collider2D;
class Rigidbody2D;
class Transform;

// What a collision or trigger report carries; the pointers are valid during the call.
struct Collision2D {
  Collider2D* collider = nullptr;       // the other collider
  Collider2D* otherCollider = nullptr;  // this side's collider
  // Canvas units. The point where the shapes touch (for triggers and exits: between the two
  // shapes' centres); the normal is a unit vector pointing from the other collider towards
  // this side (the way this side is pushed). relativeVelocity: the other body's velocity minus
  // this side's, as the contact began (zero on exits).
  Vec2 point{};
  Vec2 normal{};
  Vec2 relativeVelocity{};
};

// The 2D physics world. Stepped by the engine once per physics step; contact reports go to
// components after the step, never from inside the solver. Transforms are copied into the world
// before each step and before each query, so moving an entity moves its shapes.
class Physics2D {
 public:
  // Canvas units per metre of the solver; nothing outside the physics module converts.
  static constexpr float kUnitsPerMetre = 100;

  explicit Physics2D(Engine& engine);
  ~Physics2D();
  void Step(double dt);
  // All colliders overlapping a box centred at `centre`, rotated by `angleDeg`, triggers included,
  // in creation order of the colliders. Bit i of `layerMask` selects layer i; ~0u selects every
  // layer, also those outside 0..31.
  std::vector<Collider2D*> OverlapBoxAll(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask = ~0u);
  // The first collider (in creation order) overlapping the box whose entity's layer is in
  // `layerMask`, or null. A mask of 0 matches nothing.
  Collider2D* OverlapBox(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask = ~0u);
  // Canvas units per second squared, applied to dynamic bodies times their gravity scale. None by
  // default: a game that wants things to fall sets it (e.g. {0, -981} for 9.81 m/s^2 downwards).
  Vec2 gravity{0, 0};

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Collider2D;
  friend class Rigidbody2D;
  void AddCollider(Collider2D& c);
  void RemoveCollider(Collider2D& c);
  void AddBody(Rigidbody2D& rb);
  void RemoveBody(Rigidbody2D& rb);

  Engine& engine_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mg
