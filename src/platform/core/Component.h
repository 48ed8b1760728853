#pragma once
#include <cstddef>
#include <string>

#include "platform/core/NativeBudget.h"
#include "platform/core/Object.h"

namespace mg {

class Entity;
class Transform;
class Engine;
class Routine;
class RoutineHandle;
struct Collision2D;
class Collider2D;

// A piece of behaviour on an entity. The engine calls the hooks in this order over a life:
// OnCreate (first time the entity is active), OnEnable, OnStart (before the first update),
// OnUpdate / OnFixedUpdate / OnLateUpdate per frame, OnDisable, OnDestroy; OnQuit when the
// application quits.
class Component : public Object {
 public:
  ~Component() override;

  Entity& entity() const { return *entity_; }
  Transform& transform() const;
  Engine& engine() const { return *engine_; }
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool IsActiveAndEnabled() const;
  bool Started() const { return started_; }

  RoutineHandle StartRoutine(Routine r);
  void StopAllRoutines();

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  // The per-frame hooks: a class that does not override one is dropped from that phase's update
  // list the first time the base hook runs, so a frame visits only components with work in it.
  virtual void OnUpdate() { unusedPhases_ |= 1u << kUpdatePhase; }
  virtual void OnFixedUpdate() { unusedPhases_ |= 1u << kFixedPhase; }
  virtual void OnLateUpdate() { unusedPhases_ |= 1u << kLatePhase; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnQuit() {}
  virtual void OnCollisionBegin2D(const Collision2D&) {}
  virtual void OnCollisionExit2D(const Collision2D&) {}
  virtual void OnTriggerBegin2D(Collider2D&) {}
  virtual void OnTriggerExit2D(Collider2D&) {}
  // A trigger contact with its point and normal; by default the two short forms above.
  virtual void OnTrigger2D(const Collision2D& c, bool begins);
  // Holds `bytes` of the game's native budget in `charge` (text copied in); throws when spent.
  void HoldNative(NativeCharge& charge, size_t bytes, std::string_view what);

 private:
  friend class Engine;
  friend class Entity;
  friend class ObjectDestroyer;
  friend class ContactReporter;
  friend class Transform;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  enum Phase : unsigned { kFixedPhase, kUpdatePhase, kLatePhase, kPhaseCount };
  Entity* entity_ = nullptr;
  Engine* engine_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;
  bool enabledState_ = false;  // OnEnable called and OnDisable not yet
  bool started_ = false;
  bool startQueued_ = false;
  bool destroyPending_ = false;
  bool constructing_ = false;  // lifecycle waits for the construction scope to end
  bool isTransform_ = false;
  bool charged_ = false;  // holds kComponentBytes of the engine's native budget
  size_t liveSlot_ = kNoSlot;  // index in the engine's update list
  size_t startSlot_ = 0;       // index in the engine's start queue while startQueued_
  // Index in each phase's update list: there while enabled and started, unless the phase's hook
  // is known to be the base's (unusedPhases_).
  size_t phaseSlot_[kPhaseCount] = {kNoSlot, kNoSlot, kNoSlot};
  unsigned unusedPhases_ = 0;
};

}  // namespace mg
