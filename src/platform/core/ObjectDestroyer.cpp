#include "platform/core/ObjectDestroyer.h"

#include <algorithm>

#include "platform/core/Engine.h"

namespace mg {

void ObjectDestroyer::Destroy(Object* object, double delay) {
  if (!object) return;
  if (delay > 0) {
    delayed_.push_back({engine_.time().time + delay, Ref<Object>(object)});
    return;
  }
  queue_.emplace_back(object);
}

void ObjectDestroyer::DestroyComponent(Component* c) {
  if (c->destroyPending_) return;
  c->destroyPending_ = true;
  engine_.Unschedule(*c);
  if (c->enabledState_) {
    c->enabledState_ = false;
    engine_.Guarded([&] { c->OnDisable(); });
  }
  engine_.routines().StopAll(c);
  if (c->created_ && !c->isTransform_) engine_.Guarded([&] { c->OnDestroy(); });
  engine_.routines().StopAll(c);
  c->Kill();
  engine_.Unlist(*c);
}

void ObjectDestroyer::Bury(Entity* e, Graveyard& g) {
  if (e->destroyPending_) return;
  Transform& t = e->transform();
  if (t.parent_)
    g.parents.emplace_back(t.parent_);
  else if (e->scene_ && std::find(g.scenes.begin(), g.scenes.end(), e->scene_) == g.scenes.end())
    g.scenes.push_back(e->scene_);
  size_t first = g.dead.size();
  // The walk finishes before any hook runs, so a nested Bury finds the scratch stack empty.
  std::vector<Entity*>& stack = buryStack_;
  stack.push_back(e);
  while (!stack.empty()) {
    Entity* x = stack.back();
    stack.pop_back();
    g.dead.push_back(x);
    for (Transform* c : x->transform().children())
      if (!c->entity().destroyPending_) stack.push_back(&c->entity());
  }
  for (size_t i = first; i < g.dead.size(); ++i) g.dead[i]->destroyPending_ = true;
  // Children first, so a parent's last hook still sees its own components.
  for (size_t i = g.dead.size(); i-- > first;) {
    Entity* x = g.dead[i];
    for (size_t k = x->components_.size(); k-- > 0;) DestroyComponent(x->components_[k].get());
  }
}

void ObjectDestroyer::Clear(Graveyard& g) {
  // Buried entities may already be gone from a list compacted meanwhile; none is freed before
  // every list that held it is compacted.
  auto buried = [](auto* x) {
    if constexpr (std::is_same_v<decltype(x), Transform*>)
      return x->entity().destroyPending_;
    else
      return x->destroyPending_;
  };
  for (Scene* s : g.scenes) {
    std::erase_if(s->roots_, buried);
    // An emptied scene's list goes now, before the many small frees below (see CollectDue).
    if (s->roots_.empty()) s->roots_.shrink_to_fit();
  }
  std::vector<Transform*> compacted;
  for (auto& r : g.parents) {
    Transform* p = r.Get();
    if (!p || p->entity().destroyPending_ || std::find(compacted.rbegin(), compacted.rend(), p) != compacted.rend()) continue;
    compacted.push_back(p);
    std::erase_if(p->children_, buried);
  }
  auto& entities = engine_.entities_;
  for (Entity* x : g.dead) {
    x->Kill();
    size_t slot = x->slot_;
    if (slot < entities.size() && entities[slot].get() == x) {
      std::unique_ptr<Entity> dead = std::move(entities[slot]);
      if (slot + 1 != entities.size()) {
        entities[slot] = std::move(entities.back());
        entities[slot]->slot_ = slot;
      }
      entities.pop_back();
      dead->components_.clear();
    }
  }
  g.dead.clear();
  g.parents.clear();
  g.scenes.clear();
}

void ObjectDestroyer::DestroyNow(Entity* e) {
  Graveyard g;
  Bury(e, g);
  Clear(g);
}

void ObjectDestroyer::DestroyAll(const std::vector<Entity*>& entities) {
  Graveyard g;
  for (Entity* e : entities) Bury(e, g);
  Clear(g);
}

void ObjectDestroyer::DestroyEverything() {
  Graveyard g;
  for (Scene* s : engine_.scenes().Loaded())
    for (size_t i = 0; i < s->roots_.size(); ++i)
      if (!s->roots_[i]->destroyPending_) Bury(s->roots_[i], g);
  auto& entities = engine_.entities_;
  for (size_t i = 0; i < entities.size(); ++i) {
    Entity* e = entities[i].get();
    if (!e->destroyPending_ && !e->transform().parent()) Bury(e, g);
  }
}

void ObjectDestroyer::CollectDue() {
  if (!delayed_.empty()) {
    double now = engine_.time().time;
    std::erase_if(delayed_, [this, now](Delayed& d) {
      if (!d.object) return true;
      if (d.at > now) return false;
      queue_.push_back(d.object);
      return true;
    });
  }
  // The batch and graveyard keep their capacity: freeing large buffers between the many small
  // frees of a big unload makes the allocator consolidate, which costs more than the frees.
  while (!queue_.empty()) {
    batch_.swap(queue_);
    Graveyard& g = grave_;
    for (auto& r : batch_) {
      Object* o = r.Get();
      if (!o) continue;
      if (auto* e = dynamic_cast<Entity*>(o)) {
        Bury(e, g);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        if (c->isTransform_) {
          engine_.log().Warning("A transform cannot be destroyed on its own; destroy its entity instead");
          continue;
        }
        Entity& owner = c->entity();
        DestroyComponent(c);
        std::erase_if(owner.components_, [c](auto& p) { return p.get() == c; });
      }
    }
    batch_.clear();
    Clear(g);
  }
}

}  // namespace mg
