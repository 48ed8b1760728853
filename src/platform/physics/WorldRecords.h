#pragma once
// Inside the physics module only: what the world keeps of each body and collider, the scale
// between canvas units and metres, and the shape overlap test of the world and its contacts.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {

class Entity;

namespace world2d {

constexpr float kScale = Physics2D::kUnitsPerMetre;
// Shape changes below this (metres) keep the fixture as it is, so float noise of a turning
// parent does not rebuild shapes every step.
constexpr float kShapeTolerance = 1e-4f;

// The opposite direction; 0 - x keeps a zero component +0, so scripts never print "-0".
inline Vec2 Opposite(Vec2 v) { return {0.f - v.x, 0.f - v.y}; }

inline b2Vec2 ToWorld(Vec2 p) { return {p.x / kScale, p.y / kScale}; }
inline Vec2 FromWorld(b2Vec2 p) { return {p.x * kScale, p.y * kScale}; }

struct Pose {
  float x = 0, y = 0, angle = 0;  // canvas units, degrees
  bool operator==(const Pose&) const = default;
};
inline Pose PoseOf(const Transform& t) {
  Vec3 p = t.position();
  return {p.x, p.y, t.eulerAngles().z};
}

// Overlap of the shapes themselves, without the skin Box2D keeps around polygons.
inline bool ShapesOverlap(const b2Shape& a, const b2Transform& xa, const b2Shape& b, const b2Transform& xb) {
  b2DistanceInput in;
  in.proxyA.Set(&a, 0);
  in.proxyB.Set(&b, 0);
  if (a.GetType() == b2Shape::e_polygon) in.proxyA.m_radius = 0;
  if (b.GetType() == b2Shape::e_polygon) in.proxyB.m_radius = 0;
  in.transformA = xa;
  in.transformB = xb;
  in.useRadii = true;
  b2SimplexCache cache;
  cache.count = 0;
  b2DistanceOutput out;
  b2Distance(&out, &cache, &in);
  return out.distance < 10.0f * b2_epsilon;
}

// A shape in its body's frame, metres: four corners of a box, or centre and radius of a circle.
struct ShapeKey {
  bool circle = false;
  std::array<b2Vec2, 4> v{};
  float radius = 0;
  bool Near(const ShapeKey& o) const {
    if (circle != o.circle || std::abs(radius - o.radius) > kShapeTolerance) return false;
    for (size_t i = 0; i < v.size(); ++i)
      if (std::abs(v[i].x - o.v[i].x) > kShapeTolerance || std::abs(v[i].y - o.v[i].y) > kShapeTolerance) return false;
    return true;
  }
};

struct BodyRec {
  Entity* owner = nullptr;
  Rigidbody2D* rb = nullptr;  // null: a static body of a collider's own entity
  b2Body* body = nullptr;
  int fixtures = 0;
  Pose pose;  // the transform's pose last copied into or out of the body
  float appliedMass = -1;
  bool massDirty = true;
  bool shapesChanged = false;
  b2Vec2 prePosition{};  // before the step, to write back only bodies that moved
  float preAngle = 0;
  uint64_t stamp = ~0ull;  // the owner transform's change stamp when `pose` was taken
};

struct ColliderRec {
  Collider2D* c = nullptr;
  const BoxCollider2D* box = nullptr;  // the shape kind, found once
  const CircleCollider2D* circle = nullptr;
  BodyRec* body = nullptr;
  b2Fixture* fixture = nullptr;
  ShapeKey shape;
  // What the last sync read: the transform's change stamp and the collider's fields. A sync
  // skips a collider none of which changed (unless bodies came or went).
  uint64_t stamp = ~0ull;
  Vec2 offset{}, size{};
  float radius = 0, bounciness = 0, friction = 0;
  bool trigger = false;
  bool Unchanged() const {
    return stamp == c->transform().changeStamp() && offset == c->offset && trigger == c->isTrigger &&
           bounciness == c->bounciness && friction == c->friction && (!box || size == box->size) &&
           (!circle || radius == circle->radius);
  }
  void Remember() {
    stamp = c->transform().changeStamp(), offset = c->offset, trigger = c->isTrigger;
    bounciness = c->bounciness, friction = c->friction;
    if (box) size = box->size;
    if (circle) radius = circle->radius;
  }
};

inline Collider2D* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }
inline BodyRec* BodyOf(b2Fixture* f) { return reinterpret_cast<BodyRec*>(f->GetBody()->GetUserData().pointer); }

// Every fixture whose box meets the queried one.
struct Collect final : b2QueryCallback {
  std::vector<b2Fixture*> found;
  bool ReportFixture(b2Fixture* f) override {
    found.push_back(f);
    return true;
  }
};

}  // namespace world2d
}  // namespace mg
