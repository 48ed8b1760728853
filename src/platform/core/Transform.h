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
  Vec3 localPosition() const { return localPosition_; }
  Vec3 localEulerAngles() const { return localEuler_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(Vec3 p) { localPosition_ = p; }
  void SetLocalEulerAngles(Vec3 e) { localEuler_ = e; }
  void SetLocalScale(Vec3 s) { localScale_ = s; }

  Vec3 position() const;
  void SetPosition(Vec3 p);
  Vec3 eulerAngles() const;  // world; Z is the sum of the chain's Z angles
  void SetEulerAngles(Vec3 e);
  Vec3 lossyScale() const;
  Affine2 WorldMatrix() const;

  Transform* parent() const { return parent_; }
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int i) const { return i >= 0 && i < childCount() ? children_[i] : nullptr; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);

  // Keeps the world position, rotation and scale when worldPositionStays is true.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  // Path of child names separated by '/', inactive children included.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* ancestor) const;
  // "Root/Main/PlayBtn".
  std::string Path() const;

 private:
  friend class Engine;
  friend class Entity;
  Vec3 localPosition_{};
  Vec3 localEuler_{};
  Vec3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace mg
