// The 2D world on Box2D. Each collider is one fixture. A collider's body belongs to the nearest
// entity up its parent chain with an enabled Rigidbody2D, else to the collider's own entity as a
// static body. Shapes are kept in the owner's frame (position and Z angle, no scale), so scale,
// offsets and child transforms are baked into the fixture's vertices. Contact reports are the
// ContactReporter's.
#include "platform/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/ContactReporter.h"
#include "platform/physics/WorldRecords.h"

namespace mg {

using namespace world2d;

namespace {

// A game's numbers reach the solver bounded: NaN or a bounce above 1 (energy from nowhere)
// would run velocities to infinity.
float Restitution(float bounciness) { return std::isfinite(bounciness) ? std::clamp(bounciness, 0.f, 1.f) : 0.f; }
float Friction(float friction) { return std::isfinite(friction) ? std::clamp(friction, 0.f, 1000.f) : 0.2f; }

b2BodyType ToB2(BodyType t) {
  return t == BodyType::Dynamic ? b2_dynamicBody : t == BodyType::Kinematic ? b2_kinematicBody : b2_staticBody;
}

bool LayerInMask(int layer, unsigned mask) {
  return mask == ~0u || (layer >= 0 && layer < 32 && ((mask >> layer) & 1u));
}

// Box2D rejects polygons thinner than its slop; such boxes become a tiny square at their centre.
void MakeValid(ShapeKey& k) {
  b2Vec2 u = k.v[1] - k.v[0], w = k.v[3] - k.v[0];
  float minEdge = 2 * b2_linearSlop;
  if (u.Length() >= minEdge && w.Length() >= minEdge && std::abs(b2Cross(u, w)) >= minEdge * minEdge) return;
  b2Vec2 c = 0.25f * (k.v[0] + k.v[1] + k.v[2] + k.v[3]);
  float h = b2_linearSlop;
  k.v = {c + b2Vec2(-h, -h), c + b2Vec2(h, -h), c + b2Vec2(h, h), c + b2Vec2(-h, h)};
}

void ApplyShape(b2Shape& s, const ShapeKey& k) {
  if (k.circle) {
    auto& c = static_cast<b2CircleShape&>(s);
    c.m_p = k.v[0];
    c.m_radius = k.radius;
  } else {
    static_cast<b2PolygonShape&>(s).Set(k.v.data(), 4);
  }
}

}  // namespace

struct Physics2D::Impl {
  ContactReporter contacts;  // outlives the world that calls it
  b2World world{b2Vec2(0, 0)};
  std::map<uint64_t, ColliderRec> colliders;  // by creation serial
  std::unordered_map<const Entity*, std::unique_ptr<BodyRec>> bodies;
  bool bodiesChanged = true;  // a body came or went: every collider looks for its owner again

  Impl() {
    world.SetContactListener(&contacts);
    world.SetContactFilter(&contacts);
    // Moved static shapes must meet resting bodies; the worlds here are small.
    world.SetAllowSleeping(false);
  }

  BodyRec& CreateBody(Entity& owner) {
    auto rec = std::make_unique<BodyRec>();
    rec->owner = &owner;
    rec->pose = PoseOf(owner.transform());
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = ToWorld({rec->pose.x, rec->pose.y});
    def.angle = rec->pose.angle * kDeg2Rad;
    def.userData.pointer = reinterpret_cast<uintptr_t>(rec.get());
    rec->body = world.CreateBody(&def);
    auto& slot = bodies[&owner];
    slot = std::move(rec);
    return *slot;
  }

  void DestroyBody(BodyRec& b) {
    bodiesChanged = true;
    // A body without fixtures has no collider on it (the last one leaving destroys it): no scan,
    // so that removing N colliders costs N, not N².
    if (b.fixtures > 0)
      for (auto& [s, r] : colliders)
        if (r.body == &b) r.body = nullptr, r.fixture = nullptr, r.c->fixture = nullptr;
    if (b.rb) b.rb->body = nullptr;
    world.DestroyBody(b.body);
    bodies.erase(b.owner);
  }

  // The entity whose body carries `c`: the nearest one up the chain with a Rigidbody2D in the world.
  Entity& OwnerOf(const Collider2D& c) const {
    for (const Transform* t = &c.transform(); t; t = t->parent())
      if (auto it = bodies.find(&t->entity()); it != bodies.end() && it->second->rb) return t->entity();
    return c.entity();
  }

  static std::optional<ShapeKey> ShapeOf(const ColliderRec& r, const Entity& owner) {
    const Collider2D& c = *r.c;
    Pose p = PoseOf(owner.transform());
    Affine2 rel = Affine2::TRS({p.x, p.y}, p.angle, {1, 1}).Inverse() * c.transform().WorldMatrix();
    auto at = [&](Vec2 q) { return ToWorld(rel.Apply(q)); };
    ShapeKey k;
    if (auto* box = r.box) {
      float hx = std::abs(box->size.x) / 2, hy = std::abs(box->size.y) / 2;
      Vec2 o = c.offset;
      k.v = {at(o + Vec2(-hx, -hy)), at(o + Vec2(hx, -hy)), at(o + Vec2(hx, hy)), at(o + Vec2(-hx, hy))};
      MakeValid(k);
    } else if (auto* circle = r.circle) {
      float s = std::max(std::hypot(rel.a, rel.b), std::hypot(rel.c, rel.d));
      k.circle = true;
      k.v[0] = at(c.offset);
      k.radius = std::max(std::abs(circle->radius) * s / kScale, b2_linearSlop);
    } else {
      return std::nullopt;  // a bare Collider2D has no shape
    }
    return k;
  }

  void Detach(ColliderRec& r) {
    if (!r.body) return;
    BodyRec& b = *r.body;
    if (r.fixture) b.body->DestroyFixture(r.fixture), --b.fixtures, b.massDirty = true;
    r.fixture = nullptr, r.c->fixture = nullptr, r.body = nullptr;
    if (b.fixtures == 0 && !b.rb) DestroyBody(b);
  }

  // Puts the collider on the right body with its current shape and trigger flag.
  void Update(ColliderRec& r) {
    Collider2D& c = *r.c;
    Entity& owner = OwnerOf(c);
    if (r.body && r.body->owner != &owner) Detach(r);
    auto shape = ShapeOf(r, owner);
    if (!shape) return;
    if (!r.body) {
      auto it = bodies.find(&owner);
      r.body = it != bodies.end() ? it->second.get() : &CreateBody(owner);
    }
    BodyRec& b = *r.body;
    if (!r.fixture) {
      b2PolygonShape poly;
      b2CircleShape circle;
      b2Shape& s = shape->circle ? static_cast<b2Shape&>(circle) : poly;
      ApplyShape(s, *shape);
      b2FixtureDef def;
      def.shape = &s;
      def.density = 1;
      def.isSensor = c.isTrigger;
      def.friction = Friction(c.friction);
      def.restitution = Restitution(c.bounciness);
      def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
      r.fixture = b.body->CreateFixture(&def);
      r.shape = *shape;
      c.fixture = r.fixture;
      ++b.fixtures;
      b.massDirty = true;
    } else if (!shape->Near(r.shape)) {
      // In place, so contacts (and their begin reports) survive a tweened scale.
      ApplyShape(*r.fixture->GetShape(), *shape);
      r.shape = *shape;
      b.shapesChanged = b.massDirty = true;
    }
    if (r.fixture->IsSensor() != c.isTrigger) {
      r.fixture->SetSensor(c.isTrigger);
      r.fixture->Refilter();
    }
    float friction = Friction(c.friction), restitution = Restitution(c.bounciness);
    if (r.fixture->GetFriction() != friction || r.fixture->GetRestitution() != restitution) {
      r.fixture->SetFriction(friction);
      r.fixture->SetRestitution(restitution);
      // Contacts mix the two values when they begin; touching ones take the new values now.
      for (b2ContactEdge* e = b.body->GetContactList(); e; e = e->next)
        if (e->contact->GetFixtureA() == r.fixture || e->contact->GetFixtureB() == r.fixture)
          e->contact->ResetFriction(), e->contact->ResetRestitution();
    }
  }

  void ApplySettings(BodyRec& b) {
    b2Body& body = *b.body;
    if (Rigidbody2D* rb = b.rb) {
      b2BodyType type = ToB2(rb->bodyType);
      if (body.GetType() != type) body.SetType(type), b.massDirty = true;
      if (body.IsFixedRotation() != rb->fixedRotation) body.SetFixedRotation(rb->fixedRotation), b.massDirty = true;
      body.SetGravityScale(rb->gravityScale);
      if (body.IsBullet() != rb->continuous) body.SetBullet(rb->continuous);
      if (rb->fixedRotation) body.SetAngularVelocity(0);  // Box2D would still turn it by a set spin
      if (rb->mass != b.appliedMass) b.massDirty = true;
    }
    if (!b.massDirty) return;
    b.massDirty = false;
    if (!b.rb || body.GetType() != b2_dynamicBody) return;
    // Fixtures have density 1; scale the result to the requested mass.
    body.ResetMassData();
    b2MassData md;
    body.GetMassData(&md);
    float m = std::max(b.rb->mass, 1e-6f);
    if (md.mass > 0) md.I *= m / md.mass;
    md.mass = m;
    body.SetMassData(&md);
    b.appliedMass = b.rb->mass;
  }

  // Copies transforms, shapes and body settings into the world.
  // Only what changed since the last sync is read again.
  void Sync() {
    for (auto& [e, b] : bodies) {
      const Transform& t = b->owner->transform();
      if (b->stamp == t.changeStamp()) continue;
      Pose p = PoseOf(t);
      b->stamp = t.changeStamp();
      if (p != b->pose) {
        b->body->SetTransform(ToWorld({p.x, p.y}), p.angle * kDeg2Rad);
        b->pose = p;
      }
    }
    bool all = bodiesChanged;
    bodiesChanged = false;
    for (auto& [s, r] : colliders) {
      if (!all && r.Unchanged()) continue;
      Update(r);
      r.Remember();
    }
    for (auto& [e, b] : bodies) {
      if (b->shapesChanged) b->body->SetTransform(b->body->GetPosition(), b->body->GetAngle());
      b->shapesChanged = false;
      ApplySettings(*b);
    }
  }

  void WriteBack() {
    for (auto& [e, b] : bodies) {
      b2Body& body = *b->body;
      if (body.GetType() == b2_staticBody) continue;
      if (body.GetPosition() == b->prePosition && body.GetAngle() == b->preAngle) continue;
      Transform& t = b->owner->transform();
      Vec2 p = FromWorld(body.GetPosition());
      t.SetPosition({p.x, p.y, t.position().z});
      Vec3 e3 = t.eulerAngles();
      t.SetEulerAngles({e3.x, e3.y, body.GetAngle() * kRad2Deg});
      b->pose = PoseOf(t);
      b->stamp = t.changeStamp();
    }
  }
};

Physics2D::Physics2D(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {}
Physics2D::~Physics2D() = default;

void Physics2D::AddCollider(Collider2D& c) {
  auto& r = impl_->colliders[c.serial()];
  r.c = &c;
  r.box = dynamic_cast<const BoxCollider2D*>(&c);
  r.circle = dynamic_cast<const CircleCollider2D*>(&c);
  impl_->Update(r);
  r.Remember();
}

void Physics2D::RemoveCollider(Collider2D& c) {
  auto it = impl_->colliders.find(c.serial());
  if (it == impl_->colliders.end()) return;
  impl_->Detach(it->second);
  impl_->colliders.erase(it);
  impl_->contacts.Forget(c.serial());
}

void Physics2D::AddBody(Rigidbody2D& rb) {
  Entity& e = rb.entity();
  auto it = impl_->bodies.find(&e);
  BodyRec& b = it != impl_->bodies.end() ? *it->second : impl_->CreateBody(e);
  if (b.rb) return;  // one body per entity: a second Rigidbody2D stays out of the world
  b.rb = &rb;
  impl_->bodiesChanged = true;
  b.massDirty = true;
  rb.body = b.body;
  impl_->ApplySettings(b);
  b.body->SetLinearVelocity(ToWorld(rb.velocity_));
  b.body->SetAngularVelocity(rb.angularVelocity_ * kDeg2Rad);
}

void Physics2D::RemoveBody(Rigidbody2D& rb) {
  auto it = impl_->bodies.find(&rb.entity());
  if (!rb.body || it == impl_->bodies.end() || it->second->rb != &rb) return;
  rb.velocity_ = rb.velocity();
  rb.angularVelocity_ = rb.angularVelocity();
  // Its colliders find their next owner at the next sync.
  impl_->DestroyBody(*it->second);
}

void Physics2D::Step(double dt) {
  Impl& w = *impl_;
  w.Sync();
  for (auto& [e, b] : w.bodies) b->prePosition = b->body->GetPosition(), b->preAngle = b->body->GetAngle();
  w.world.SetGravity(ToWorld(gravity));
  w.world.Step(static_cast<float>(dt), 8, 3);
  w.WriteBack();
  w.contacts.FindOverlaps(w.world, w.colliders);
  w.contacts.Deliver();
}

std::vector<Collider2D*> Physics2D::OverlapBoxAll(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask) {
  std::vector<Collider2D*> out;
  if (layerMask == 0) return out;
  impl_->Sync();
  b2PolygonShape box;
  float minHalf = 1e-6f;
  box.SetAsBox(std::max(std::abs(size.x) / 2 / kScale, minHalf), std::max(std::abs(size.y) / 2 / kScale, minHalf));
  b2Transform xf(ToWorld(centre), b2Rot(angleDeg * kDeg2Rad));
  b2AABB aabb;
  box.ComputeAABB(&aabb, xf, 0);
  Collect q;
  impl_->world.QueryAABB(&q, aabb);
  for (b2Fixture* f : q.found) {
    Collider2D* c = ColliderOf(f);
    if (LayerInMask(c->entity().layer(), layerMask) && ShapesOverlap(box, xf, *f->GetShape(), f->GetBody()->GetTransform()))
      out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](Collider2D* x, Collider2D* y) { return x->serial() < y->serial(); });
  return out;
}

Collider2D* Physics2D::OverlapBox(Vec2 centre, Vec2 size, float angleDeg, unsigned layerMask) {
  auto all = OverlapBoxAll(centre, size, angleDeg, layerMask);
  return all.empty() ? nullptr : all.front();
}

}  // namespace mg
