/*
 * Holds a scene object's state and finds components on it, below it or above it. Both AddComponent
 * forms end in Attach, which charges the budget, sets the component's links and stores it; the
 * lookups then scan components_ with dynamic_cast. Searches beyond this entity walk the Transform
 * tree and step from each transform back to its entity. Adding needs engine_ and searching
 * children needs transform_, and both start out null.
 */
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace mg {

class Scene;

// An object of a scene: name, tag, layer, active flag, one transform and its components.
// Created and destroyed only through the Engine.
class Entity final : public Object {
 public:
  const std::string& name() const { return name_; }
  // Names and tags count against the game's native budget at their size.
  void SetName(std::string n);
  const std::string& tag() const { return tag_; }
  void SetTag(std::string t);
  int layer() const { return layer_; }
  void SetLayer(int l) { layer_ = l; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);

  Transform& transform() const { return *transform_; }
  Engine& engine() const { return *engine_; }
  Scene* scene() const { return scene_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    // Attach returns a plain Component*, so the typed pointer is kept before ownership moves.
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  Component* AddComponent(std::unique_ptr<Component> c) { return Attach(std::move(c)); }

  template <class T>
  T* GetComponent() const {
    // Storage order is attach order, so the earliest match wins; a class derived from T matches
    // too.
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    // This entity is tried before its children, and a child's subtree is finished before the next
    // sibling is looked at.
    if (includeInactive || activeInHierarchy_)
      if (T* t = GetComponent<T>()) return t;
    // A child awaiting destruction is skipped together with its whole subtree.
    for (Transform* child : transform_->children())
      if (!child->entity().destroyPending_)
        if (T* t = child->entity().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  // Components of type T on this entity and its descendants, depth first.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    // Starts at this entity itself, then climbs to the root; inactive entities count as well.
    for (const Transform* t = transform_; t; t = t->parent())
      if (T* c = t->entity().GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  bool DestroyPending() const { return destroyPending_; }

 private:
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    // An inactive entity ends the walk here, so its descendants are not visited either.
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* child : transform_->children()) child->entity().CollectInChildren(out, includeInactive);
  }

 public:

 private:
  friend class Engine;
  friend class ObjectDestroyer;
  friend class Transform;
  Component* Attach(std::unique_ptr<Component> c);
  void Recharge(size_t strings, std::string_view what);

  std::string name_;
  // Covers sizeof(Entity) plus name and tag; components are charged apart, in Attach.
  NativeCharge charge_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  Scene* scene_ = nullptr;
  Engine* engine_ = nullptr;
  size_t slot_ = 0;  // index in the engine's entity table
};

}  // namespace mg
