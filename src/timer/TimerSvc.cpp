/*
 * Drives one PETimer from the engine's frames. Init must come first: it fixes the start time and
 * creates the timer; each OnUpdate then publishes a new clock value before it runs the due tasks.
 * Until Init, adds and replaces throw, deletes do nothing and GetNowTime gives 0. Script tasks use
 * the same timer but are also noted in scriptTasks_, which maps an id to whether it is a frame
 * task, so that CancelScriptTasks can end them together.
 */
#include "timer/TimerSvc.h"

#include <chrono>
#include <stdexcept>

#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"

namespace mg {

Ref<TimerSvc> TimerSvc::Instance;

// Calling this again changes nothing: a filled Instance and an existing timer are both kept.
void TimerSvc::Init() {
  if (!Instance) Instance = this;
  if (pt) return;
  // The clock as a recording holds it: a replay's GetNowTime reads the same.
  startMs_ = double(engine().SystemClock()) / 1e6;
  startPlay_ = engine().time().unscaledTime;
  nowMs_ = startMs_;
  // Adds on other threads read the clock, so it is a value the frame publishes.
  pt = std::make_unique<PETimer>(0, [this] { return nowMs_.load(); });
  Log* log = &engine().log();
  pt->SetLog([log](const std::string& line) { log->Info(line); });
}

// Start reading plus unscaled play time in milliseconds: with startPlay_ 3.0 and unscaledTime 5.5,
// the result is startMs_ + 2500.
void TimerSvc::Clock() { nowMs_ = startMs_ + (engine().time().unscaledTime - startPlay_) * 1000; }

void TimerSvc::OnUpdate() {
  if (!pt) return;
  Clock();
  pt->Update();
}

PETimer& TimerSvc::Timer(const char* what) const {
  if (!pt) throw std::runtime_error(std::string("TimerSvc.") + what + ": the service has not been initialised");
  return *pt;
}

int32_t TimerSvc::AddTimeTask(PETimer::Callback callback, double delay, PETimeUnit timeUnit, int32_t count) {
  return Timer("AddTimeTask").AddTimeTask(std::move(callback), delay, timeUnit, count);
}

void TimerSvc::DelTask(int32_t tid) {
  if (pt) pt->DeleteTimeTask(tid);
}

// The time the timer noted at its latest time-task add, replace or update, not a fresh clock
// reading.
double TimerSvc::GetNowTime() const { return pt ? pt->nowTime() : 0; }

int32_t TimerSvc::AddFrameTask(PETimer::Callback callback, int32_t delay, int32_t count) {
  return Timer("AddFrameTask").AddFrameTask(std::move(callback), delay, count);
}

void TimerSvc::DelFrameTask(int32_t tid) {
  if (pt) pt->DeleteFrameTask(tid);
}

bool TimerSvc::ReplaceTimeTask(int32_t tid, PETimer::Callback callback, float delay, PETimeUnit timeUnit, int32_t count) {
  return Timer("ReplaceTimeTask").ReplaceTimeTask(tid, std::move(callback), delay, timeUnit, count);
}

bool TimerSvc::ReplaceFrameTask(int32_t tid, PETimer::Callback callback, int32_t delay, int32_t count) {
  return Timer("ReplaceFrameTask").ReplaceFrameTask(tid, std::move(callback), delay, count);
}

namespace {
void CheckCount(int32_t count) {
  if (count < 0) throw std::runtime_error("count must be 0 (without end) or more, got " + std::to_string(count));
}
}  // namespace

PETimer::Callback TimerSvc::ScriptCallback(LuaFunctionRef fn, int32_t count) {
  if (!fn) throw std::runtime_error("the callback must be a Lua function");
  CheckCount(count);
  // Shared because the timer copies the callback before each run; a plain counter would count down
  // in the copy only.
  auto left = std::make_shared<int32_t>(count);
  // A game's timer holds on to its part of the game's native budget while the task lives.
  auto charge = std::make_shared<NativeCharge>();
  charge->Resize(engine().nativeBudget(), kTimerBytes, "a timer");
  uint64_t generation = scriptGeneration_;
  return [this, fn = std::move(fn), left, generation, charge](int32_t id) {
    if (generation != scriptGeneration_) return;
    // Erased before fn runs, so that a replace made from inside the last run can enter the id
    // again. With count 3 the third run erases it; with count 0 none does.
    if (*left > 0 && --*left == 0) scriptTasks_.erase(id);
    fn.TryCall(id);
  };
}

int32_t TimerSvc::AddScriptTimeTask(LuaFunctionRef fn, double delay, int timeUnit, int32_t count) {
  PETimer& t = Timer("AddTimeTask");
  // ScriptCallback throws on a missing function or negative count before the timer hands out an
  // id.
  int32_t id = t.AddTimeTask(ScriptCallback(std::move(fn), count), delay, static_cast<PETimeUnit>(timeUnit), count);
  scriptTasks_[id] = false;
  return id;
}

int32_t TimerSvc::AddScriptFrameTask(LuaFunctionRef fn, int32_t delay, int32_t count) {
  PETimer& t = Timer("AddFrameTask");
  int32_t id = t.AddFrameTask(ScriptCallback(std::move(fn), count), delay, count);
  scriptTasks_[id] = true;
  return id;
}

bool TimerSvc::ReplaceScriptTimeTask(int32_t tid, LuaFunctionRef fn, float delay, int timeUnit, int32_t count) {
  PETimer& t = Timer("ReplaceTimeTask");
  // On failure scriptTasks_ stays as it was.
  if (!t.ReplaceTimeTask(tid, ScriptCallback(std::move(fn), count), delay, static_cast<PETimeUnit>(timeUnit), count))
    return false;
  scriptTasks_[tid] = false;
  return true;
}

bool TimerSvc::ReplaceScriptFrameTask(int32_t tid, LuaFunctionRef fn, int32_t delay, int32_t count) {
  PETimer& t = Timer("ReplaceFrameTask");
  if (!t.ReplaceFrameTask(tid, ScriptCallback(std::move(fn), count), delay, count)) return false;
  scriptTasks_[tid] = true;
  return true;
}

// The timer carries out deletions after the due tasks of an update, so a task already due can
// still run first.
void TimerSvc::DelScriptTask(int32_t tid, bool frame) {
  scriptTasks_.erase(tid);
  frame ? DelFrameTask(tid) : DelTask(tid);
}

void TimerSvc::CancelScriptTasks() {
  // The generation stops tasks already due in the next update; the deletions free their ids.
  ++scriptGeneration_;
  // Both calls only queue the id in the timer, so scriptTasks_ does not change while it is
  // iterated.
  for (auto [id, frame] : scriptTasks_) frame ? DelFrameTask(id) : DelTask(id);
  scriptTasks_.clear();
}

}  // namespace mg
