/*
 * Runs the physics overlap queries and attaches Lua functions to button clicks. Both queries
 * centre the box on the x and y of the given transform, ignore its z, and log the names of what
 * they return. No state is kept here between calls.
 */
#include "minigame/LuaTools.h"

#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/ui/Button.h"

namespace mg {

std::vector<Transform*> LuaTools::OverlapBoxTransArray(Transform& trans, Vec2 size, float angle) {
  Engine& engine = trans.engine();
  Vec3 p = trans.position();
  auto hits = engine.physics().OverlapBoxAll({p.x, p.y}, size, angle);
  // Sized up front and filled with null, so skipping an own collider leaves a gap: three hits with
  // the second on trans give {A, null, C}.
  std::vector<Transform*> out(hits.size(), nullptr);
  for (size_t i = 0; i < hits.size(); ++i) {
    Transform* t = &hits[i]->transform();
    if (t == &trans) continue;
    out[i] = t;
    engine.log().Info(t->name());
  }
  return out;
}

Transform* LuaTools::GetOverlapBoxTran(Transform& trans, Vec2 size, float angle) {
  Engine& engine = trans.engine();
  engine.log().Info("?:");
  Vec3 p = trans.position();
  // The object's layer number serves as the layer mask, so layer 0 matches nothing.
  Collider2D* hit = engine.physics().OverlapBox({p.x, p.y}, size, angle, static_cast<unsigned>(trans.entity().layer()));
  if (!hit) return nullptr;
  engine.log().Info("?:" + hit->transform().name());
  return &hit->transform();
}

void LuaTools::AddBtnLis(Entity* obj, const LuaFunctionRef& func) {
  if (!obj) return;
  Button* b = obj->GetComponent<Button>();
  if (!b) return;
  // The click comes later, when the entity may be gone and func's referent too. The listener
  // therefore holds a Ref, tested at each click, and its own copy of the function.
  Ref<Entity> target(obj);
  LuaFunctionRef f = func;
  b->AddListener([target, f] {
    if (Entity* e = target.Get()) f.TryCall(e);
  });
}

}  // namespace mg
