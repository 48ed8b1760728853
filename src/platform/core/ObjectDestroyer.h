#pragma once
#include <vector>

#include "platform/core/Object.h"

namespace mg {

class Component;
class Engine;
class Entity;
class Scene;
class Transform;

// The destruction of one engine's entities and components: the end-of-frame queue, destruction
// after a delay, the immediate form for undoing a failed build, and the teardown. An entity's
// subtree runs its last hooks (children first) before anything is detached; the dead are then
// detached and freed together, so that each list of siblings is compacted once however many of
// its entries go.
class ObjectDestroyer {
 public:
  explicit ObjectDestroyer(Engine& engine) : engine_(engine) {}
  ObjectDestroyer(const ObjectDestroyer&) = delete;
  ObjectDestroyer& operator=(const ObjectDestroyer&) = delete;

  // Deferred to the next Collect (or `delay` seconds of play time later).
  void Destroy(Object* object, double delay);
  // Destroys what is due: the queue and the delays that have passed, until nothing is left
  // (last hooks may destroy more).
  void Collect() {
    if (!delayed_.empty() || !queue_.empty()) CollectDue();
  }
  void DestroyNow(Entity* e);
  void DestroyAll(const std::vector<Entity*>& entities);
  // The engine goes: the last hooks of every entity run, while the services they use still
  // exist. Nothing is detached or freed: every list goes with the engine.
  void DestroyEverything();

 private:
  // Entities whose last hooks ran and which wait to be detached and freed together.
  struct Graveyard {
    std::vector<Entity*> dead;
    std::vector<Ref<Transform>> parents;
    std::vector<Scene*> scenes;
  };
  void CollectDue();
  // Runs the last hooks of e's subtree (children first) and adds the subtree to `g`.
  void Bury(Entity* e, Graveyard& g);
  void Clear(Graveyard& g);
  void DestroyComponent(Component* c);

  Engine& engine_;
  std::vector<Ref<Object>> queue_;
  struct Delayed {
    double at;
    Ref<Object> object;
  };
  std::vector<Delayed> delayed_;
  // Scratch kept with its capacity across frames (see CollectDue).
  Graveyard grave_;  // of the end-of-frame batch
  std::vector<Entity*> buryStack_;
  std::vector<Ref<Object>> batch_;
};

}  // namespace mg
