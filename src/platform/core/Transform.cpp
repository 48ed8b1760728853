/*
 * Keeps the object tree and derives world poses from local ones on demand. A change marks a
 * transform and its descendants dirty, and the next world read runs Refresh, which recomputes the
 * dirty chain above the reader. World setters convert to local values through the parent's cached
 * pose and then go through the local setters, so marking happens in one place. Changes to the tree
 * keep parent_, the parent's children_ and the scene's roots_ in step.
 */
#include "platform/core/Transform.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/Engine.h"

namespace mg {

// Stops climbing at the first clean ancestor, whose cache is still valid. For a dirty child under
// a dirty root, the child is stored at 0 and the root at 1; the second loop runs from 1 down to 0,
// so a parent's cache is ready before its child reads it.
void Transform::Refresh() const {
  // The marked chain above this one, nearest first; computed from the top down without recursion.
  const Transform* inline_[32];
  std::vector<const Transform*> spill;
  size_t n = 0;
  for (const Transform* t = this; t && t->dirty_; t = t->parent_) {
    if (n < std::size(inline_))
      inline_[n] = t;
    else
      spill.push_back(t);
    ++n;
  }
  for (size_t i = n; i-- > 0;) {
    const Transform* t = i < std::size(inline_) ? inline_[i] : spill[i - std::size(inline_)];
    const Vec3& lp = t->localPosition_;
    Affine2 local = Affine2::TRS({lp.x, lp.y}, t->localEuler_.z, {t->localScale_.x, t->localScale_.y});
    WorldCache& w = t->world_;
    if (const Transform* p = t->parent_) {
      const WorldCache& pw = p->world_;
      w.matrix = pw.matrix * local;
      Vec2 xy = pw.matrix.Apply({lp.x, lp.y});
      w.position = {xy.x, xy.y, pw.position.z + lp.z};
      w.euler = pw.euler + t->localEuler_;
      w.scale = pw.scale.Scale(t->localScale_);
    } else {
      w = {local, lp, t->localEuler_, t->localScale_};
    }
    t->dirty_ = false;
  }
}

void Transform::InvalidateSubtree() {
  // A clean transform's subtree may hold clean ones; a marked one's is marked (and stamped) already.
  dirty_ = true;
  ++stamp_;
  if (children_.empty()) return;
  std::vector<Transform*> stack(children_.begin(), children_.end());
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    // Skipping a marked transform is right only while its descendants are marked too, which is why
    // Refresh cleans ancestors along with the transform being read.
    if (t->dirty_) continue;
    t->dirty_ = true;
    ++t->stamp_;
    stack.insert(stack.end(), t->children_.begin(), t->children_.end());
  }
}

void Transform::SetPosition(Vec3 p) {
  if (!parent_) {
    SetLocalPosition(p);
    return;
  }
  const WorldCache& pw = parent_->World();
  Vec2 l = pw.matrix.Inverse().Apply({p.x, p.y});
  // Depth is a plain sum and bypasses the 2D matrix: world z 5 under a parent at z 2 gives local z
  // 3.
  SetLocalPosition({l.x, l.y, p.z - pw.position.z});
}

void Transform::SetEulerAngles(Vec3 e) {
  if (!parent_) {
    SetLocalEulerAngles(e);
    return;
  }
  SetLocalEulerAngles(e - parent_->eulerAngles());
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
    // The item is removed first, so the index counts the remaining ones: in A, B, C, moving A to 1
    // gives B, A, C. A negative or too large index means last.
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
  if (parent) CheckDepthUnder(*parent);
  // Read while the old parent is still linked; afterwards these would give the pose under the new
  // one. The checks above come first so that a refused move changes nothing.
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
  InvalidateSubtree();
  if (worldPositionStays) {
    SetPosition(wp);
    SetEulerAngles(we);
    Vec3 ps = parent ? parent->lossyScale() : Vec3{1, 1, 1};
    // World scale 2 under a parent scale of 4 becomes 0.5. A zero parent scale cannot be divided
    // out, so the world value is used as it is.
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
  }
  engine().RefreshEntity(e);
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts are skipped, so "/Main//PlayBtn" equals "Main/PlayBtn", and an empty path
    // returns this transform.
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (c->name() == part && !c->entity().DestroyPending()) {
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

void Transform::CheckDepthUnder(const Transform& parent) const {
  int depth = 1;  // this one's level below the new parent's root
  // Gives 1 when the new parent is a root and 2 when it is a root's child. What is left of the
  // limit is the number of levels allowed below this transform; -1 marks it as exceeded and ends
  // the walk.
  for (const Transform* t = &parent; t->parent(); t = t->parent()) ++depth;
  // The deepest level below this one, walked without recursion and given up once too deep.
  int allowed = kMaxHierarchyDepth - depth;
  std::vector<std::pair<const Transform*, int>> stack{{this, 0}};
  while (!stack.empty() && allowed >= 0) {
    auto [t, below] = stack.back();
    stack.pop_back();
    if (below > allowed) allowed = -1;
    for (const Transform* c : t->children_) stack.push_back({c, below + 1});
  }
  if (allowed < 0)
    throw NativeBudgetError("SetParent: '" + name() + "' under '" + parent.name() + "' would nest objects deeper than " +
                            std::to_string(kMaxHierarchyDepth) + " levels");
}

std::string Transform::Path() const {
  return parent_ ? parent_->Path() + "/" + name() : name();
}

}  // namespace mg
