#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/WorldRecords.h"

namespace mg {

class Collider2D;
class Entity;

// The begin and exit reports of one world, delivered together after the step, sorted by the
// colliders' creation order. They come from two sources:
//  - solid pairs with a dynamic body: Box2D's contact listener (begin and end);
//  - pairs with a trigger (any body types, static ones included) and solid pairs of a kinematic
//    body with a static or kinematic one, which Box2D never puts in contact: an exact overlap
//    pass after the step, which keeps the set of overlapping pairs and reports the new ones and
//    the ones that ended.
// Triggers never reach Box2D's contact solver (the contact filter drops sensors).
class ContactReporter final : public b2ContactListener, public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return !a->IsSensor() && !b->IsSensor(); }
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;

  // The overlap pass, after the step.
  void FindOverlaps(b2World& world, const std::map<uint64_t, world2d::ColliderRec>& colliders);
  // A collider left the world: its pairs go with it, unreported.
  void Forget(uint64_t serial);
  // Hands what the step found to the components of both sides. Reports that hooks cause (a
  // fixture destroyed while touching) wait for the next step.
  void Deliver();

 private:
  struct Contact {
    Ref<Collider2D> a, b;
    Ref<Entity> ownerA, ownerB;  // body owners when they differ from the colliders' entities
    uint64_t sa = 0, sb = 0;
    bool trigger = false;
    bool exit = false;
    Vec2 point{};
    Vec2 normal{};  // from a towards b
    Vec2 velocityA{}, velocityB{};
  };
  static Contact MakeContact(b2Fixture* fa, b2Fixture* fb, bool trigger, bool exit);
  static void SetGeometry(Contact& c, Vec2 point, Vec2 normalAB, bool swapped);

  std::set<std::pair<uint64_t, uint64_t>> overlaps_;  // pairs found by the overlap pass
  std::vector<Contact> pending_;
};

}  // namespace mg
