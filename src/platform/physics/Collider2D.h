#pragma once
#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

// A 2D shape on an entity. Without a Rigidbody2D on the entity (or a parent) it is static.
// Sizes are canvas units; the world's scale to metres is internal to the physics module.
class Collider2D : public Component {
 public:
  bool isTrigger = false;
  Vec2 offset{};
  // Internal handle of the physics world (a fixture); null while not in the world.
  void* fixture = nullptr;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{100, 100};
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 50;
};

enum class BodyType { Dynamic, Kinematic, Static };

// Makes the entity's colliders move under physics. Kinematic bodies follow their transform.
class Rigidbody2D : public Component {
 public:
  BodyType bodyType = BodyType::Dynamic;
  float gravityScale = 1;
  bool fixedRotation = false;
  float mass = 1;
  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  float angularVelocity() const;
  void SetAngularVelocity(float degPerSecond);
  void* body = nullptr;  // internal

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace mg
