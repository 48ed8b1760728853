/*
 * Drives the throw from the physics step with two flags. A tap sets move, and KnifeMove then
 * carries the knife toward the target until it sticks or has touched another knife; the second
 * case sets fly, and the knife spins toward the origin instead. Either ending clears the knife
 * reference, so the next Knife call supplies a fresh one.
 */
#include "effects/KnifeMain.h"

#include "effects/CircleBase.h"
#include "effects/KnifeBase.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {

// Lands exactly on the goal instead of overshooting: 120 units away with a step of 50 leaves 70,
// then 20, then 0.
Vec3 MoveTowards(Vec3 from, Vec3 to, float maxStep) {
  Vec3 d = to - from;
  float len = d.Length();
  return len <= maxStep || len == 0 ? to : from + d * (maxStep / len);
}

KnifeBase* KnifeAt(Engine& e, const char* path) {
  Entity* found = e.Find(path);
  return found ? found->GetComponent<KnifeBase>() : nullptr;
}

}  // namespace

KnifeBase* KnifeMain::CopyTemplate() {
  if (!knifeTemplate) return nullptr;
  Entity* copy = SceneFile::Instantiate(engine(), *knifeTemplate, KnifeParent.Get());
  return copy ? copy->GetComponent<KnifeBase>() : nullptr;
}

KnifeBase* KnifeMain::Knife() {
  if (!knife) {
    KnifeBase* k = KnifeAt(engine(), kKnifePath);
    if (!k) k = CopyTemplate();
    knife = k;
  }
  return knife.Get();
}

CircleBase* KnifeMain::Circle() {
  if (!circle) {
    Entity* found = engine().Find(kCirclePath);
    circle = found ? found->GetComponent<CircleBase>() : nullptr;
  }
  return circle.Get();
}

void KnifeMain::OnStart() {
  // Loaded before Knife runs, because CopyTemplate returns null without it.
  knifeTemplate = engine().resources().LoadPrefab("Prefabs/knife");
  // The knife in the scene (the path) comes first, so its parent is known before any copy.
  KnifeBase* k = knife ? knife.Get() : KnifeAt(engine(), kKnifePath);
  if (k) {
    knife = k;
    KnifeParent = k->transform().parent();
  }
  Knife();
  circle = Circle();
}

void KnifeMain::OnFixedUpdate() {
  // A tap during a fly-off is ignored.
  if (engine().input().GetPointerDown() && !fly) move = true;
  if (!Knife()) {
    if (KnifeBase* k = CopyTemplate()) knife = k;
  }
  if (move) {
    if (fly) return;
    KnifeMove();
    // Still on its way. Once KnifeMove has cleared move, a fly-off it started takes its first step
    // in this same call.
    if (move) return;
  }
  if (fly) {
    KnifeBase* k = knife.Get();
    // The knife vanished in flight; ending the flight lets taps work again.
    if (!k) {
      fly = false;
      return;
    }
    Transform& t = k->transform();
    Vec3 e = t.localEulerAngles();
    t.SetLocalEulerAngles({e.x, e.y, e.z + kFlyTurn});
    t.SetPosition(MoveTowards(t.position(), {0, 0, 0}, kStep));
    if (t.position().Length() <= kLandDistance) {
      fly = false;
      t.SetParent(nullptr, true);
      knife = nullptr;
    }
  }
}

void KnifeMain::KnifeMove() {
  engine().log().Info("??");
  KnifeBase* k = Knife();
  CircleBase* target = Circle();
  if (!k || !target) {  // nothing to throw or nothing to hit: the throw ends
    move = false;
    return;
  }
  Transform& t = k->transform();
  Vec3 goal = target->transform().position();
  t.SetPosition(MoveTowards(t.position(), goal, kStep));
  // Checked after the step: from 900 units away, the knife sticks on the eleventh step at 350.
  if ((t.position() - goal).Length() <= kStickDistance) {
    move = false;
    engine().log().Info("??");
    t.SetParent(&target->transform(), true);
    KnifeLst.emplace_back(k);
    // Cleared after sticking, so the Knife call below yields the next knife and not the stuck one.
    knife = nullptr;
  }
  // While the throw is still under way this is the thrown knife itself, and its touch turns the
  // throw into a fly-off.
  if (KnifeBase* next = Knife(); next && next->coll) {
    move = false;
    engine().log().Info("??");
    fly = true;
  }
}

}  // namespace mg
