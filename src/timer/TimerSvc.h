#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "minigame/SystemRoot.h"
#include "platform/lua/LuaFunctionRef.h"
#include "timer/PETimer.h"

namespace mg {

// The scene's timer service: owns one PETimer, drives it once per frame on the main thread and
// writes its log lines to the application log. Its clock is the engine's unscaled play clock
// (milliseconds since 1970 UTC at Init, plus play time since), so a headless run at a fixed
// frame rate and a window agree on when tasks fall due.
class TimerSvc : public SystemRoot {
 public:
  // The first service that ran Init and is still alive.
  static Ref<TimerSvc> Instance;
  std::unique_ptr<PETimer> pt;

  // Registers the instance, creates the timer and its log; a second call keeps the timer.
  void Init();
  bool initialised() const { return pt != nullptr; }

  int32_t AddTimeTask(PETimer::Callback callback, double delay, PETimeUnit timeUnit = PETimeUnit::Millisecond,
                      int32_t count = 1);
  void DelTask(int32_t tid);
  double GetNowTime() const;

  int32_t AddFrameTask(PETimer::Callback callback, int32_t delay, int32_t count = 1);
  void DelFrameTask(int32_t tid);
  bool ReplaceTimeTask(int32_t tid, PETimer::Callback callback, float delay,
                       PETimeUnit timeUnit = PETimeUnit::Millisecond, int32_t count = 1);
  bool ReplaceFrameTask(int32_t tid, PETimer::Callback callback, int32_t delay, int32_t count = 1);

  // Tasks of a Lua game: the function gets the task id; an error is reported with its
  // traceback and the other tasks still run. Main thread only.
  int32_t AddScriptTimeTask(LuaFunctionRef fn, double delay, int timeUnit, int32_t count);
  int32_t AddScriptFrameTask(LuaFunctionRef fn, int32_t delay, int32_t count);
  bool ReplaceScriptTimeTask(int32_t tid, LuaFunctionRef fn, float delay, int timeUnit, int32_t count);
  bool ReplaceScriptFrameTask(int32_t tid, LuaFunctionRef fn, int32_t delay, int32_t count);
  void DelScriptTask(int32_t tid, bool frame);
  // Cancels every task a Lua game scheduled; none of them runs again (the game stopped).
  void CancelScriptTasks();
  size_t ScriptTaskCount() const { return scriptTasks_.size(); }

 protected:
  void OnCreate() override { Init(); }
  void OnUpdate() override;

 private:
  PETimer& Timer(const char* what) const;
  PETimer::Callback ScriptCallback(LuaFunctionRef fn, int32_t count);
  void Clock();

  std::atomic<double> nowMs_{0};
  double startMs_ = 0, startPlay_ = 0;
  std::map<int32_t, bool> scriptTasks_;  // id -> frame task
  uint64_t scriptGeneration_ = 0;
};

}  // namespace mg
