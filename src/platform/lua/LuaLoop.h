#pragma once
#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

class LuaState;

// Ticks a Lua state once per frame through its beats: UpdateBeat(deltaTime, unscaledDeltaTime),
// LateUpdateBeat(), FixedUpdateBeat(fixedDeltaTime) per physics step. The collector is paced by
// allocation: after the update and the late beat it takes one incremental step only when the
// heap grew by gcPaceKb since the last step, so that a frame that allocated much pays for its
// garbage between frames and a frame that allocated little pays nothing (a step forced every
// beat keeps the collector cycling over the whole heap). When the state lacks the
// beats at start (or the loop was never bound), the component removes itself. It also drives
// the state's hot reload (LuaScriptWatcher) when the engine watches scripts.
class LuaLoop : public Component {
 public:
  void Bind(LuaState& state);
  bool bound() const { return update_.valid(); }
  int gcStepKb = 0;    // size of each incremental step (0: the collector's basic step)
  int gcPaceKb = 1024;  // heap growth that earns a beat's step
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
  void PaceCollector(LuaState& s);
  LuaFunctionRef update_, late_, fixed_;
  bool removed_ = false;
  double lastReloadCheck_ = 0;
  int heapKb_ = -1;  // the heap after the last step (or the lowest seen since)
};

}  // namespace mg
