// The 2D world on Box2D. Each collider is one fixture. A collider's body belongs to the nearest
// entity up its parent chain with an enabled Rigidbody2D, else to the collider's own entity as a
// static body. Shapes are kept in the owner's frame (position and Z angle, no scale), so scale,
// offsets and child transforms are baked into the fixture's vertices.
//
// Begin and exit reports come from two sources and are delivered together after the step,
// sorted by the colliders' creation order:
//  - solid pairs with a dynamic body: Box2D's contact listener (begin and end);
//  - pairs with a trigger (any body types, static ones included) and solid pairs of a kinematic
//    body with a static or kinematic one, which Box2D never puts in contact: an exact overlap
//    pass after the step, which keeps the set of overlapping pairs and reports the new ones and
//    the ones that ended.
// Triggers never reach Box2D's contact solver (the contact filter drops sensors).
#include "platform/physics/Physics2D.h"

#include "platform/core/NamedValues.h"

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/NameSuggest.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"

namespace mg {

namespace {

constexpr float kScale = Physics2D::kUnitsPerMetre;
// Shape changes below this (metres) keep the fixture as it is, so float noise of a turning
// parent does not rebuild shapes every step.
constexpr float kShapeTolerance = 1e-4f;

// A game's numbers reach the solver bounded: NaN or a bounce above 1 (energy from nowhere)
// would run velocities to infinity.
float Restitution(float bounciness) { return std::isfinite(bounciness) ? std::clamp(bounciness, 0.f, 1.f) : 0.f; }
float Friction(float friction) { return std::isfinite(friction) ? std::clamp(friction, 0.f, 1000.f) : 0.2f; }

// The opposite direction; 0 - x keeps a zero component +0, so scripts never print "-0".
Vec2 Opposite(Vec2 v) { return {0.f - v.x, 0.f - v.y}; }

b2Vec2 ToWorld(Vec2 p) { return {p.x / kScale, p.y / kScale}; }
Vec2 FromWorld(b2Vec2 p) { return {p.x * kScale, p.y * kScale}; }

struct Pose {
  float x = 0, y = 0, angle = 0;  // canvas units, degrees
  bool operator==(const Pose&) const = default;
};
Pose PoseOf(const Transform& t) {
  Vec3 p = t.position();
  return {p.x, p.y, t.eulerAngles().z};
}

b2BodyType ToB2(BodyType t) {
  return t == BodyType::Dynamic ? b2_dynamicBody : t == BodyType::Kinematic ? b2_kinematicBody : b2_staticBody;
}

bool LayerInMask(int layer, unsigned mask) {
  return mask == ~0u || (layer >= 0 && layer < 32 && ((mask >> layer) & 1u));
}

// Overlap of the shapes themselves, without the skin Box2D keeps around polygons.
bool ShapesOverlap(const b2Shape& a, const b2Transform& xa, const b2Shape& b, const b2Transform& xb) {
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

struct Physics2D::Contact {
  Ref<Collider2D> a, b;
  Ref<Entity> ownerA, ownerB;  // body owners when they differ from the colliders' entities
  uint64_t sa = 0, sb = 0;
  bool trigger = false;
  bool exit = false;
  Vec2 point{};
  Vec2 normal{};  // from a towards b
  Vec2 velocityA{}, velocityB{};
};

namespace {
Collider2D* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }
BodyRec* BodyOf(b2Fixture* f) { return reinterpret_cast<BodyRec*>(f->GetBody()->GetUserData().pointer); }

struct Collect final : b2QueryCallback {
  std::vector<b2Fixture*> found;
  bool ReportFixture(b2Fixture* f) override {
    found.push_back(f);
    return true;
  }
};
}  // namespace

struct Physics2D::Impl final : b2ContactListener, b2ContactFilter {
  b2World world{b2Vec2(0, 0)};
  std::map<uint64_t, ColliderRec> colliders;  // by creation serial
  std::unordered_map<const Entity*, std::unique_ptr<BodyRec>> bodies;
  std::set<std::pair<uint64_t, uint64_t>> overlaps;  // pairs found by the overlap pass
  std::vector<Contact> pending;
  bool bodiesChanged = true;  // a body came or went: every collider looks for its owner again

  Impl() {
    world.SetContactListener(this);
    world.SetContactFilter(this);
    // Moved static shapes must meet resting bodies; the worlds here are small.
    world.SetAllowSleeping(false);
  }

  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return !a->IsSensor() && !b->IsSensor(); }
  void BeginContact(b2Contact* contact) override {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    Contact c = MakeContact(fa, fb, false, false);
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    int n = contact->GetManifold()->pointCount;
    if (n > 0) {
      b2Vec2 p = wm.points[0];
      if (n > 1) p = 0.5f * (wm.points[0] + wm.points[1]);
      SetGeometry(c, FromWorld(p), Vec2{wm.normal.x, wm.normal.y}, c.sa != ColliderOf(fa)->serial());
    }
    pending.push_back(std::move(c));
  }
  void EndContact(b2Contact* contact) override {
    // Also called while a fixture is destroyed: the report goes out after the next step, to the
    // side still alive.
    pending.push_back(MakeContact(contact->GetFixtureA(), contact->GetFixtureB(), false, true));
  }

  // Point and normal (from fixture A to B as given, `swapped` when the contact's sides were
  // swapped into creation order).
  static void SetGeometry(Contact& c, Vec2 point, Vec2 normalAB, bool swapped) {
    c.point = point;
    c.normal = swapped ? Opposite(normalAB) : Vec2{normalAB.x + 0.f, normalAB.y + 0.f};
  }

  static Contact MakeContact(b2Fixture* fa, b2Fixture* fb, bool trigger, bool exit) {
    Collider2D* a = ColliderOf(fa);
    Collider2D* b = ColliderOf(fb);
    Entity* oa = BodyOf(fa)->owner;
    Entity* ob = BodyOf(fb)->owner;
    Contact c{a, b, oa != &a->entity() ? oa : nullptr, ob != &b->entity() ? ob : nullptr, a->serial(), b->serial(), trigger, exit};
    b2Vec2 va = fa->GetBody()->GetLinearVelocity(), vb = fb->GetBody()->GetLinearVelocity();
    c.velocityA = exit ? Vec2{} : FromWorld(va);
    c.velocityB = exit ? Vec2{} : FromWorld(vb);
    // Without touching points: between the centres, the normal along the line joining them.
    b2Vec2 ca = fa->GetAABB(0).GetCenter(), cb = fb->GetAABB(0).GetCenter();
    b2Vec2 d = cb - ca;
    float len = d.Length();
    c.point = FromWorld(0.5f * (ca + cb));
    c.normal = len > b2_epsilon ? Vec2{d.x / len, d.y / len} : Vec2{0, 1};
    if (c.sa > c.sb) {
      std::swap(c.a, c.b), std::swap(c.ownerA, c.ownerB), std::swap(c.sa, c.sb), std::swap(c.velocityA, c.velocityB);
      c.normal = Opposite(c.normal);
    }
    return c;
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

  // New overlaps of triggers, and of kinematic bodies with non-dynamic ones.
  void FindOverlaps() {
    std::set<std::pair<uint64_t, uint64_t>> now;
    std::map<std::pair<uint64_t, uint64_t>, std::pair<b2Fixture*, b2Fixture*>> fresh;
    for (auto& [serial, r] : colliders) {
      b2Fixture* fa = r.fixture;
      if (!fa) continue;
      bool kinematic = fa->GetBody()->GetType() == b2_kinematicBody;
      if (!r.c->isTrigger && !kinematic) continue;
      Collect q;
      world.QueryAABB(&q, fa->GetAABB(0));
      for (b2Fixture* fb : q.found) {
        if (fb->GetBody() == fa->GetBody()) continue;
        Collider2D* cb = ColliderOf(fb);
        bool trigger = r.c->isTrigger || cb->isTrigger;
        if (!trigger && fb->GetBody()->GetType() == b2_dynamicBody) continue;  // Box2D reports it
        if (!ShapesOverlap(*fa->GetShape(), fa->GetBody()->GetTransform(), *fb->GetShape(), fb->GetBody()->GetTransform()))
          continue;
        std::pair<uint64_t, uint64_t> key = std::minmax(serial, cb->serial());
        if (now.insert(key).second && !overlaps.contains(key)) fresh[key] = {fa, fb};
      }
    }
    for (auto& [key, f] : fresh) pending.push_back(MakeContact(f.first, f.second, f.first->IsSensor() || f.second->IsSensor(), false));
    // Pairs that no longer overlap end; a removed collider took its pairs with it.
    for (auto& key : overlaps) {
      if (now.contains(key)) continue;
      auto a = colliders.find(key.first), b = colliders.find(key.second);
      if (a == colliders.end() || b == colliders.end() || !a->second.fixture || !b->second.fixture) continue;
      b2Fixture* fa = a->second.fixture;
      b2Fixture* fb = b->second.fixture;
      pending.push_back(MakeContact(fa, fb, fa->IsSensor() || fb->IsSensor(), true));
    }
    overlaps = std::move(now);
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
  std::erase_if(impl_->overlaps, [s = c.serial()](auto& k) { return k.first == s || k.second == s; });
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
  w.FindOverlaps();
  auto contacts = std::move(w.pending);
  w.pending.clear();
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const Contact& x, const Contact& y) { return std::tie(x.sa, x.sb) < std::tie(y.sa, y.sb); });
  Deliver(contacts);
}

void Physics2D::Deliver(const std::vector<Contact>& contacts) {
  std::vector<Ref<Component>> receivers;
  for (const Contact& ct : contacts) {
    for (int side = 0; side < 2; ++side) {
      const Ref<Collider2D>& self = side ? ct.b : ct.a;
      const Ref<Collider2D>& other = side ? ct.a : ct.b;
      if (!self || !other) break;
      receivers.clear();
      for (Entity* e : {&self->entity(), (side ? ct.ownerB : ct.ownerA).Get()})
        if (e)
          for (auto& comp : e->components()) receivers.emplace_back(comp.get());
      for (auto& ref : receivers) {
        Component* comp = ref.Get();
        if (!comp || !comp->IsActiveAndEnabled()) continue;
        if (!self || !other) break;
        // The normal points towards this side; the other's velocity relative to this one.
        Vec2 normal = side ? ct.normal : Opposite(ct.normal);
        Vec2 vs = side ? ct.velocityB : ct.velocityA, vo = side ? ct.velocityA : ct.velocityB;
        Collision2D col{other.Get(), self.Get(), ct.point, normal, {vo.x - vs.x, vo.y - vs.y}};
        if (ct.trigger)
          comp->OnTrigger2D(col, !ct.exit);
        else if (ct.exit)
          comp->OnCollisionExit2D(col);
        else
          comp->OnCollisionBegin2D(col);
      }
    }
  }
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

void Component::OnTrigger2D(const Collision2D& c, bool begins) {
  if (begins)
    OnTriggerBegin2D(*c.collider);
  else
    OnTriggerExit2D(*c.collider);
}

void Collider2D::ApplyMaterial(const std::string& name) {
  Resources& res = engine().resources();
  if (name.empty() || name.find("..") != std::string::npos) throw std::runtime_error("bad physics material name '" + name + "'");
  auto text = res.LoadText("PhysicsMaterials/" + name);
  if (!text) {
    std::vector<std::string> known;
    for (auto& p : res.List(".json"))
      if (p.rfind("PhysicsMaterials/", 0) == 0) known.push_back(p.substr(17));
    throw std::runtime_error("physics material '" + name + "' not found (no Resources/PhysicsMaterials/" + name + ".json)" +
                             DidYouMean(name, known));
  }
  Json j = SceneFile::Parse(*text, "PhysicsMaterials/" + name + ".json");
  if (!j.is_object()) throw std::runtime_error("physics material '" + name + "' must be an object {\"bounciness\": B, \"friction\": F}");
  float b = bounciness, f = friction;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_number()) throw std::runtime_error("physics material '" + name + "': '" + it.key() + "' must be a number");
    if (it.key() == "bounciness")
      b = it->get<float>();
    else if (it.key() == "friction")
      f = it->get<float>();
    else
      throw std::runtime_error("physics material '" + name + "': unknown field '" + it.key() + "'" + DidYouMean(it.key(), {"bounciness", "friction"}));
  }
  bounciness = b, friction = f, material = name;
}

void RegisterPhysicsComponents(ComponentRegistry& r) {
  auto material = [](Collider2D& c, const Json& v, BuildContext&) {
    if (v.is_null()) return;
    if (!v.is_string()) throw FieldError("expected the name of a physics material");
    try {
      c.ApplyMaterial(v.get<std::string>());
    } catch (const std::runtime_error& e) {
      throw FieldError(e.what());
    }
  };
  // A copy keeps the values themselves (a script may have changed them since), not the name.
  auto saveMaterial = [](const Collider2D&, SaveContext&) { return Json(nullptr); };
  r.Register<BoxCollider2D>("BoxCollider2D")
      .Field("size", &BoxCollider2D::size)
      .Field("offset", &Collider2D::offset)
      .Field("isTrigger", &Collider2D::isTrigger)
      .Field("bounciness", &Collider2D::bounciness)
      .Field("friction", &Collider2D::friction)
      .Custom("material", [material](BoxCollider2D& c, const Json& v, BuildContext& ctx) { material(c, v, ctx); },
              [saveMaterial](const BoxCollider2D& c, SaveContext& ctx) { return saveMaterial(c, ctx); });
  r.Register<CircleCollider2D>("CircleCollider2D")
      .Field("radius", &CircleCollider2D::radius)
      .Field("offset", &Collider2D::offset)
      .Field("isTrigger", &Collider2D::isTrigger)
      .Field("bounciness", &Collider2D::bounciness)
      .Field("friction", &Collider2D::friction)
      .Custom("material", [material](CircleCollider2D& c, const Json& v, BuildContext& ctx) { material(c, v, ctx); },
              [saveMaterial](const CircleCollider2D& c, SaveContext& ctx) { return saveMaterial(c, ctx); });
  r.Register<Rigidbody2D>("Rigidbody2D")
      .Property<std::string>(
          "bodyType",
          [](const Rigidbody2D& b) { return std::string(NameOf(b.bodyType, kBodyTypeNames)); },
          [](Rigidbody2D& b, const std::string& s) {
            if (!ParseNamed(s, kBodyTypeNames, b.bodyType)) throw FieldError("expected " + NameList(kBodyTypeNames));
          })
      .Field("gravityScale", &Rigidbody2D::gravityScale)
      .Field("fixedRotation", &Rigidbody2D::fixedRotation)
      .Field("mass", &Rigidbody2D::mass)
      .Field("continuous", &Rigidbody2D::continuous);
}

}  // namespace mg
