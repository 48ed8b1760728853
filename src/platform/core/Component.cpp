/*
 * Forwards a component's requests to the engine and entity it belongs to. Enabling only records
 * the wish and lets the engine bring the lifecycle in line.
 */
#include "platform/core/Component.h"

#include "platform/core/Engine.h"

namespace mg {

Component::~Component() {
  // Gives back only what was charged, so the budget isn't credited twice.
  if (charged_ && engine_) engine_->nativeBudget().Give(kComponentBytes);
}

void Component::HoldNative(NativeCharge& charge, size_t bytes, std::string_view what) {
  if (engine_) charge.Resize(engine_->nativeBudget(), bytes, what);
}

Transform& Component::transform() const { return entity_->transform(); }
const std::string& Component::name() const { return entity_->name(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  engine_->RefreshComponent(*this);
}

// Reports whether OnEnable is in effect, which can differ from the enabled() flag.
bool Component::IsActiveAndEnabled() const { return enabledState_; }

RoutineHandle Component::StartRoutine(Routine r) { return engine_->routines().Start(*this, std::move(r)); }

void Component::StopAllRoutines() { engine_->routines().StopAll(this); }

}  // namespace mg
