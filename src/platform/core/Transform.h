#pragma once
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

// Position, rotation (Euler degrees; 2D uses Z) and scale relative to the parent; every entity
// has exactly one, created with it.
class Transform final : public Component {
 public:
  Transform() { isTransform_ = true; }
  Vec3 localPosition() const { return localPosition_; }
  Vec3 localEulerAngles() const { return localEuler_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(Vec3 p) { localPosition_ = p, Invalidate(); }
  void SetLocalEulerAngles(Vec3 e) { localEuler_ = e, Invalidate(); }
  void SetLocalScale(Vec3 s) { localScale_ = s, Invalidate(); }

  // World values are cached; a change marks the subtree, and the next read recomputes only the
  // marked part of the chain above it.
  Vec3 position() const { return World().position; }
  void SetPosition(Vec3 p);
  Vec3 eulerAngles() const { return World().euler; }  // world; Z is the sum of the chain's Z angles
  void SetEulerAngles(Vec3 e);
  Vec3 lossyScale() const { return World().scale; }
  Affine2 WorldMatrix() const { return World().matrix; }
  // Changes whenever this transform's world pose may have changed since its last read (its own
  // or an ancestor's change, a new parent): a reader that keeps the stamp of its last read skips
  // the transforms that stood still.
  uint64_t changeStamp() const { return stamp_; }

  Transform* parent() const { return parent_; }
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int i) const { return i >= 0 && i < childCount() ? children_[i] : nullptr; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);

  // Keeps the world position, rotation and scale when worldPositionStays is true.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  // Throws NativeBudgetError when this subtree under `parent` would pass kMaxHierarchyDepth.
  void CheckDepthUnder(const Transform& parent) const;
  // Path of child names separated by '/', inactive children included.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* ancestor) const;
  // "Root/Main/PlayBtn".
  std::string Path() const;

 private:
  friend class Engine;
  friend class Entity;
  friend class ObjectDestroyer;
  struct WorldCache {
    Affine2 matrix;
    Vec3 position, euler, scale;
  };
  const WorldCache& World() const {
    if (dirty_) Refresh();
    return world_;
  }
  void Refresh() const;
  // Marks this transform and its subtree; a marked transform's subtree is marked already.
  void Invalidate() {
    if (!dirty_) InvalidateSubtree();
  }
  void InvalidateSubtree();

  mutable WorldCache world_;
  mutable bool dirty_ = true;
  uint64_t stamp_ = 0;
  Vec3 localPosition_{};
  Vec3 localEuler_{};
  Vec3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace mg
