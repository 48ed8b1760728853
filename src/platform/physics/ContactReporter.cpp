/*
 * Gathers the touches and overlaps of a physics step and hands them to the components on both
 * sides. BeginContact and EndContact queue what Box2D announces, FindOverlaps compares the pairs
 * overlapping now with those of its previous pass and queues the differences, and Deliver empties
 * the queue. Physics2D::Step runs them in that order, so hooks run once the solver is done and the
 * transforms are written back.
 */
#include "platform/physics/ContactReporter.h"

#include <algorithm>
#include <tuple>

#include "platform/core/Entity.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {

using namespace world2d;

void ContactReporter::BeginContact(b2Contact* contact) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  Contact c = MakeContact(fa, fb, false, false);
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  int n = contact->GetManifold()->pointCount;
  if (n > 0) {
    b2Vec2 p = wm.points[0];
    if (n > 1) p = 0.5f * (wm.points[0] + wm.points[1]);
    // MakeContact may have swapped the sides, while the manifold's normal still runs from fa to
    // fb. With serial 7 on fa and 3 on fb, c.sa is 3, not 7, so the normal is turned round.
    SetGeometry(c, FromWorld(p), Vec2{wm.normal.x, wm.normal.y}, c.sa != ColliderOf(fa)->serial());
  }
  pending_.push_back(std::move(c));
}

void ContactReporter::EndContact(b2Contact* contact) {
  // Also called while a fixture is destroyed: the report goes out after the next step, to the
  // side still alive.
  pending_.push_back(MakeContact(contact->GetFixtureA(), contact->GetFixtureB(), false, true));
}

// Point and normal (from fixture A to B as given, `swapped` when the contact's sides were
// swapped into creation order).
void ContactReporter::SetGeometry(Contact& c, Vec2 point, Vec2 normalAB, bool swapped) {
  c.point = point;
  // Adding 0.f turns a negative zero into plain zero.
  c.normal = swapped ? Opposite(normalAB) : Vec2{normalAB.x + 0.f, normalAB.y + 0.f};
}

ContactReporter::Contact ContactReporter::MakeContact(b2Fixture* fa, b2Fixture* fb, bool trigger, bool exit) {
  Collider2D* a = ColliderOf(fa);
  Collider2D* b = ColliderOf(fb);
  Entity* oa = BodyOf(fa)->owner;
  Entity* ob = BodyOf(fb)->owner;
  // An owner is kept only when it is another entity than the collider's, so Deliver does not tell
  // the same components twice.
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

// New overlaps of triggers, and of kinematic bodies with non-dynamic ones.
void ContactReporter::FindOverlaps(b2World& world, const std::map<uint64_t, ColliderRec>& colliders) {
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
      // The query compares bounding boxes only, so a rotated box or a circle can be found without
      // touching.
      if (!ShapesOverlap(*fa->GetShape(), fa->GetBody()->GetTransform(), *fb->GetShape(), fb->GetBody()->GetTransform()))
        continue;
      // Serials 9 and 4 give the key (4, 9) from either side, so two triggers that find each other
      // count once. The pair type is spelled out because std::minmax returns references, here one
      // to a temporary.
      std::pair<uint64_t, uint64_t> key = std::minmax(serial, cb->serial());
      if (now.insert(key).second && !overlaps_.contains(key)) fresh[key] = {fa, fb};
    }
  }
  for (auto& [key, f] : fresh) pending_.push_back(MakeContact(f.first, f.second, f.first->IsSensor() || f.second->IsSensor(), false));
  // Pairs that no longer overlap end; a removed collider took its pairs with it.
  for (auto& key : overlaps_) {
    if (now.contains(key)) continue;
    auto a = colliders.find(key.first), b = colliders.find(key.second);
    if (a == colliders.end() || b == colliders.end() || !a->second.fixture || !b->second.fixture) continue;
    b2Fixture* fa = a->second.fixture;
    b2Fixture* fb = b->second.fixture;
    pending_.push_back(MakeContact(fa, fb, fa->IsSensor() || fb->IsSensor(), true));
  }
  // Both loops above need the previous set, so it is replaced last.
  overlaps_ = std::move(now);
}

// A collider keeps its serial when disabled and enabled again. If its pairs stayed, one that
// returns before the next pass would count as still overlapping and get no new begin report.
void ContactReporter::Forget(uint64_t serial) {
  std::erase_if(overlaps_, [serial](auto& k) { return k.first == serial || k.second == serial; });
}

void ContactReporter::Deliver() {
  auto contacts = std::move(pending_);
  pending_.clear();
  // Stable, so a begin and an exit of the same pair within one step arrive in the order they
  // happened.
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const Contact& x, const Contact& y) { return std::tie(x.sa, x.sb) < std::tie(y.sa, y.sb); });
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
      // Hooks may destroy or disable components and colliders, so the list is gathered beforehand
      // and each entry, like both colliders, is checked again before its call.
      for (auto& ref : receivers) {
        Component* comp = ref.Get();
        if (!comp || !comp->IsActiveAndEnabled()) continue;
        if (!self || !other) break;
        // The normal points towards this side; the other's velocity relative to this one.
        Vec2 normal = side ? ct.normal : Opposite(ct.normal);
        // With velocityA (100, 0) and velocityB (-50, 0), side a is told (-150, 0) and side b
        // (150, 0).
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

void Component::OnTrigger2D(const Collision2D& c, bool begins) {
  if (begins)
    OnTriggerBegin2D(*c.collider);
  else
    OnTriggerExit2D(*c.collider);
}

}  // namespace mg
