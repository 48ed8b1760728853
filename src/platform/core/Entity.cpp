/*
 * Charges an entity's text and components to the engine's native budget before storing them, and
 * passes activity changes and new components on to the engine.
 */
#include "platform/core/Entity.h"

#include "platform/core/Engine.h"

namespace mg {

void Entity::SetActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  engine_->RefreshEntity(*this);
}

void Entity::SetName(std::string n) {
  // Charged first: when the budget throws, the old name stays.
  Recharge(n.size() + tag_.size(), "a name of " + std::to_string(n.size()) + " bytes");
  name_ = std::move(n);
}

void Entity::SetTag(std::string t) {
  Recharge(name_.size() + t.size(), "a tag of " + std::to_string(t.size()) + " bytes");
  tag_ = std::move(t);
}

void Entity::Recharge(size_t strings, std::string_view what) {
  // Passes the whole new total, not the difference: name "Ball" with tag "Untagged" gives
  // sizeof(Entity) + 12.
  if (engine_) charge_.Resize(engine_->nativeBudget(), sizeof(Entity) + strings, what);
}

Component* Entity::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // Taken before ownership moves, so a refusal leaves nothing attached.
  engine_->nativeBudget().Take(kComponentBytes, "a component");
  raw->charged_ = true;
  raw->entity_ = this;
  raw->engine_ = engine_;
  components_.push_back(std::move(c));
  engine_->OnComponentAttached(*raw);
  return raw;
}

}  // namespace mg
