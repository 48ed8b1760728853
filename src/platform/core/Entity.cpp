#include "platform/core/Entity.h"

#include "platform/core/Engine.h"

namespace mg {

void Entity::SetActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  engine_->RefreshEntity(*this);
}

Component* Entity::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  engine_->nativeBudget().Take(kComponentBytes, "a component");
  raw->charged_ = true;
  raw->entity_ = this;
  raw->engine_ = engine_;
  components_.push_back(std::move(c));
  engine_->OnComponentAttached(*raw);
  return raw;
}

}  // namespace mg
