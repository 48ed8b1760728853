#include "platform/core/Component.h"

#include "platform/core/Engine.h"

namespace mg {

Transform& Component::transform() const { return entity_->transform(); }
const std::string& Component::name() const { return entity_->name(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  engine_->RefreshComponent(*this);
}

bool Component::IsActiveAndEnabled() const { return enabledState_; }

RoutineHandle Component::StartRoutine(Routine r) { return engine_->routines().Start(*this, std::move(r)); }

void Component::StopAllRoutines() { engine_->routines().StopAll(this); }

}  // namespace mg
