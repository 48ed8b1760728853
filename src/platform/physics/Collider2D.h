#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

// A 2D shape on an entity. Without a Rigidbody2D on the entity (or a parent) it is static and
// follows its transform. Sizes are canvas units and scale with the transform's lossy scale; the
// world's scale to metres is internal to the physics module. Fields may change at any time: the
// world picks the changes up before the next step or query.
class Collider2D : public Component {
 public:
  Collider2D();
  bool isTrigger = false;
  Vec2 offset{};
  // How much of the speed into a contact comes back out of it: 0 stops, 1 bounces back at full
  // speed (values beyond are taken as 0 or 1). Two colliders bounce by the larger of their values.
  float bounciness = 0;
  // Resistance to sliding along a contact, 0 and up; two colliders rub by the root of the
  // product of their values.
  float friction = 0.2f;
  // The shared physics material last applied ("Bouncy": Resources/PhysicsMaterials/Bouncy.json,
  // {"bounciness": 1, "friction": 0}); applying one sets the two values above.
  std::string material;
  // Loads the named material and applies it; std::runtime_error when there is none or it is bad.
  void ApplyMaterial(const std::string& name);
  // Internal handle of the physics world (a fixture); null while not in the world.
  void* fixture = nullptr;
  // Creation order; overlap queries and contact reports are sorted by it.
  uint64_t serial() const { return serial_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  uint64_t serial_;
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
// Their names in scenes and Lua ("Dynamic" ...); see NamedValues.h.
inline constexpr std::pair<std::string_view, BodyType> kBodyTypeNames[] = {
    {"Dynamic", BodyType::Dynamic}, {"Kinematic", BodyType::Kinematic}, {"Static", BodyType::Static}};

// Makes the entity's colliders (and those of children without a body of their own) move as one
// body. Dynamic bodies write their pose back to the transform after each step; kinematic and
// static bodies follow their transform (a kinematic body also moves by its velocity).
class Rigidbody2D : public Component {
 public:
  BodyType bodyType = BodyType::Dynamic;
  float gravityScale = 1;
  bool fixedRotation = false;
  float mass = 1;
  // Continuous collision against other moving bodies too (fast bullets); against static and
  // kinematic colliders a dynamic body never tunnels, with or without it.
  bool continuous = false;
  // Canvas units per second; kept while the body is out of the world.
  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  float angularVelocity() const;  // degrees per second, counter-clockwise
  void SetAngularVelocity(float degPerSecond);
  void* body = nullptr;  // internal

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Physics2D;
  Vec2 velocity_{};
  float angularVelocity_ = 0;
};

}  // namespace mg
