#include "platform/core/Transform.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/Engine.h"

namespace mg {

Affine2 Transform::WorldMatrix() const {
  Affine2 local = Affine2::TRS({localPosition_.x, localPosition_.y}, localEuler_.z, {localScale_.x, localScale_.y});
  return parent_ ? parent_->WorldMatrix() * local : local;
}

Vec3 Transform::position() const {
  if (!parent_) return localPosition_;
  Vec2 p = parent_->WorldMatrix().Apply({localPosition_.x, localPosition_.y});
  return {p.x, p.y, parent_->position().z + localPosition_.z};
}

void Transform::SetPosition(Vec3 p) {
  if (!parent_) {
    localPosition_ = p;
    return;
  }
  Vec2 l = parent_->WorldMatrix().Inverse().Apply({p.x, p.y});
  localPosition_ = {l.x, l.y, p.z - parent_->position().z};
}

Vec3 Transform::eulerAngles() const {
  if (!parent_) return localEuler_;
  Vec3 pe = parent_->eulerAngles();
  return {pe.x + localEuler_.x, pe.y + localEuler_.y, pe.z + localEuler_.z};
}

void Transform::SetEulerAngles(Vec3 e) {
  if (!parent_) {
    localEuler_ = e;
    return;
  }
  localEuler_ = e - parent_->eulerAngles();
}

Vec3 Transform::lossyScale() const {
  return parent_ ? parent_->lossyScale().Scale(localScale_) : localScale_;
}

int Transform::SiblingIndex() const {
  if (parent_) {
    auto& l = parent_->children_;
    auto it = std::find(l.begin(), l.end(), this);
    return it == l.end() ? -1 : static_cast<int>(it - l.begin());
  }
  Scene* s = entity().scene();
  if (!s) return -1;
  auto& l = s->roots();
  auto it = std::find(l.begin(), l.end(), &entity());
  return it == l.end() ? -1 : static_cast<int>(it - l.begin());
}

void Transform::SetSiblingIndex(int index) {
  auto move = [index](auto& list, auto* item) {
    std::erase(list, item);
    index < 0 || index >= static_cast<int>(list.size()) ? list.push_back(item) : void(list.insert(list.begin() + index, item));
  };
  if (parent_)
    move(parent_->children_, this);
  else if (Scene* s = entity().scene())
    move(s->roots_, &entity());
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && (parent == this || parent->IsChildOf(this)))
    throw std::invalid_argument("SetParent: '" + name() + "' cannot become a child of itself or its descendant");
  Vec3 wp = position(), we = eulerAngles(), ws = lossyScale();
  Entity& e = entity();
  if (parent_)
    std::erase(parent_->children_, this);
  else if (e.scene())
    std::erase(e.scene()->roots_, &e);
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(this);
    engine().PlaceInScene(&e, parent->entity().scene());
  } else if (e.scene()) {
    e.scene()->roots_.push_back(&e);
  }
  if (worldPositionStays) {
    SetPosition(wp);
    SetEulerAngles(we);
    Vec3 ps = parent ? parent->lossyScale() : Vec3{1, 1, 1};
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  engine().RefreshEntity(e);
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (c->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = parent_; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

std::string Transform::Path() const {
  return parent_ ? parent_->Path() + "/" + name() : name();
}

}  // namespace mg
