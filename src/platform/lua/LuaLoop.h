#pragma once
#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

class LuaState;

// Ticks a Lua state once per frame through its beats: UpdateBeat(deltaTime, unscaledDeltaTime)
// and an incremental GC step after the updates, LateUpdateBeat() and one more GC step after the
// late updates, FixedUpdateBeat(fixedDeltaTime) per physics step. When the state lacks the
// beats at start (or the loop was never bound), the component removes itself. It also drives
// the state's hot reload (LuaScriptWatcher) when the engine watches scripts.
class LuaLoop : public Component {
 public:
  void Bind(LuaState& state);
  bool bound() const { return update_.valid(); }
  int gcStepKb = 0;  // size of each incremental step (0: the collector's basic step)
  // With the engine's script watching on, changed files are run again this often.
  static constexpr double kReloadCheckSeconds = 0.25;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnFixedUpdate() override;

 private:
  bool Ready() const { return !removed_ && update_.valid(); }
  void CheckBeats();
  LuaFunctionRef update_, late_, fixed_;
  bool removed_ = false;
  double lastReloadCheck_ = 0;
};

}  // namespace mg
