/*
 * Enters colliders and rigid bodies into the engine's physics world when enabled, takes them out
 * when disabled, and converts speeds between canvas units and degrees outside and metres and
 * radians inside Box2D.
 */
#include "platform/physics/Collider2D.h"

#include <box2d/box2d.h>

#include <atomic>

#include "platform/core/Engine.h"
#include "platform/physics/Physics2D.h"

namespace mg {

namespace {
std::atomic<uint64_t> nextSerial{0};
constexpr float kScale = Physics2D::kUnitsPerMetre;
}  // namespace

Collider2D::Collider2D() : serial_(++nextSerial) {}
void Collider2D::OnEnable() { engine().physics().AddCollider(*this); }
void Collider2D::OnDisable() { engine().physics().RemoveCollider(*this); }

void Rigidbody2D::OnEnable() { engine().physics().AddBody(*this); }
void Rigidbody2D::OnDisable() { engine().physics().RemoveBody(*this); }

// While a body exists Box2D's value counts, since the solver changes it; velocity_ then holds just
// the last value set, until RemoveBody copies the live one back.
Vec2 Rigidbody2D::velocity() const {
  if (!body) return velocity_;
  b2Vec2 v = static_cast<b2Body*>(body)->GetLinearVelocity();
  return {v.x * kScale, v.y * kScale};
}

void Rigidbody2D::SetVelocity(Vec2 v) {
  velocity_ = v;
  if (body) static_cast<b2Body*>(body)->SetLinearVelocity({v.x / kScale, v.y / kScale});
}

float Rigidbody2D::angularVelocity() const {
  return body ? static_cast<b2Body*>(body)->GetAngularVelocity() * kRad2Deg : angularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degPerSecond) {
  angularVelocity_ = degPerSecond;
  if (body) static_cast<b2Body*>(body)->SetAngularVelocity(degPerSecond * kDeg2Rad);
}

}  // namespace mg
