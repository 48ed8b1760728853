#include "timer/PETimer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace mg {

std::mutex PETimer::lockTid;
std::mutex PETimer::lockTime;
std::mutex PETimer::lockFrame;

namespace {

double SystemUtcMilliseconds() {
  // The system clock counts from 1970-01-01 00:00:00 UTC.
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Frame counts saturate instead of overflowing: a task that far ahead never falls due.
int32_t SatAdd(int32_t a, int32_t b) {
  int64_t r = int64_t(a) + b;
  return int32_t(std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

template <class Task>
bool EraseFirst(std::vector<Task>& list, int32_t tid) {
  auto it = std::find_if(list.begin(), list.end(), [tid](const Task& t) { return t.tid == tid; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

template <class Task>
bool ReplaceFirst(std::vector<Task>& list, Task& task) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Task& t) { return t.tid == task.tid; });
  if (it == list.end()) return false;
  *it = std::move(task);
  return true;
}

// Runs the due tasks of one list, releasing the lock around each callback so that tasks may add,
// delete and replace. Afterwards the count, the next due point and the id's recycling follow,
// unless the timer was reset or the task replaced while it ran (a replacement counts afresh).
template <class Task, class Due, class Advance, class RunFn>
void RunDueTasks(std::unique_lock<std::mutex>& lk, std::vector<Task>& tasks, std::vector<int32_t>& recycled, Due due,
                 Advance advance, RunFn run) {
  for (size_t i = 0; i < tasks.size();) {
    if (!due(tasks[i])) {
      ++i;
      continue;
    }
    auto cb = tasks[i].callback;
    int32_t id = tasks[i].tid;
    uint64_t serial = tasks[i].serial;
    lk.unlock();
    run(cb, id);
    lk.lock();
    if (i >= tasks.size()) break;  // a task reset the timer
    Task& t = tasks[i];
    if (t.serial != serial) {
      ++i;
      continue;
    }
    if (t.count == 1) {
      tasks.erase(tasks.begin() + ptrdiff_t(i));
      recycled.push_back(id);
      continue;
    }
    if (t.count != 0) --t.count;
    advance(t);
    ++i;
  }
}

}  // namespace

PETimer::PETimer(int32_t interval, Clock clock) : clock_(std::move(clock)) {
  if (interval == 0) return;
  auto period = std::chrono::milliseconds(std::max<int32_t>(1, interval));
  srvTimer_ = std::thread([this, period] {
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock lk(srvMutex_);
    while (!srvStop_) {
      if (srvWake_.wait_until(lk, next, [this] { return srvStop_; })) break;
      lk.unlock();
      Update();
      lk.lock();
      // A tick that ran late is not repeated in a burst: the period restarts from now.
      next = std::max(next + period, std::chrono::steady_clock::now());
    }
  });
}

PETimer::~PETimer() { StopServiceTimer(); }

void PETimer::StopServiceTimer() {
  if (!srvTimer_.joinable()) return;
  {
    std::lock_guard lk(srvMutex_);
    srvStop_ = true;
  }
  srvWake_.notify_all();
  // From a task on the timer's own thread the loop ends after this tick; joined later.
  if (srvTimer_.get_id() != std::this_thread::get_id()) srvTimer_.join();
}

double PETimer::GetUTCMilliseconds() const { return clock_ ? clock_() : SystemUtcMilliseconds(); }

void PETimer::SetLog(LogFn log) {
  std::lock_guard lk(logMutex_);
  taskLog = std::move(log);
}

void PETimer::LogInfo(const std::string& text) const {
  LogFn log;
  {
    std::lock_guard lk(logMutex_);
    log = taskLog;
  }
  if (log) log(text);
}

namespace {
// Scales a delay to milliseconds in the caller's precision (a replace works in single precision,
// as its signature does); false for a unit that is none of the five.
template <class T>
bool ScaleToMilliseconds(T& v, PETimeUnit unit) {
  switch (unit) {
    case PETimeUnit::Millisecond: return true;
    case PETimeUnit::Second: v = v * 1000; return true;
    case PETimeUnit::Minute: v = v * 1000 * 60; return true;
    case PETimeUnit::Hour: v = v * 1000 * 60 * 60; return true;
    case PETimeUnit::Day: v = v * 1000 * 60 * 60 * 24; return true;
  }
  return false;
}
}  // namespace

double PETimer::ToMilliseconds(double delay, PETimeUnit unit, const char* what) const {
  if (!ScaleToMilliseconds(delay, unit)) LogInfo(std::string(what) + " Task TimeUnit Type Error...");
  return delay;
}

int32_t PETimer::GetTid() {
  std::lock_guard lk(lockTid);
  for (;;) {
    tid = tid == std::numeric_limits<int32_t>::max() - 1 ? 0 : tid + 1;
    if (std::find(tidLst.begin(), tidLst.end(), tid) == tidLst.end()) break;
  }
  tidLst.push_back(tid);
  return tid;
}

void PETimer::SeedTid(int32_t last) {
  std::lock_guard lk(lockTid);
  tid = last;
}

std::vector<int32_t> PETimer::IdsInUse() const {
  std::lock_guard lk(lockTid);
  return tidLst;
}

int32_t PETimer::AddTimeTask(Callback callback, double delay, PETimeUnit timeUnit, int32_t count) {
  double ms = ToMilliseconds(delay, timeUnit, "Add");
  int32_t id = GetTid();
  double now = GetUTCMilliseconds();
  nowTime_ = now;
  std::lock_guard lk(lockTime);
  tmpTimeLst.push_back({id, std::move(callback), now + ms, ms, count, ++serial_});
  return id;
}

void PETimer::DeleteTimeTask(int32_t taskId) {
  std::lock_guard lk(lockTime);
  tmpDelTimeLst.push_back(taskId);
}

bool PETimer::ReplaceTimeTask(int32_t taskId, Callback callback, float delay, PETimeUnit timeUnit, int32_t count) {
  float ms = delay;
  if (!ScaleToMilliseconds(ms, timeUnit)) LogInfo("Replace Task TimeUnit Type Error...");
  double now = GetUTCMilliseconds();
  nowTime_ = now;
  PETimeTask task{taskId, std::move(callback), now + double(ms), double(ms), count, ++serial_};
  std::lock_guard lk(lockTime);
  return ReplaceFirst(taskTimeLst, task) || ReplaceFirst(tmpTimeLst, task);
}

int32_t PETimer::AddFrameTask(Callback callback, int32_t delay, int32_t count) {
  int32_t id = GetTid();
  std::lock_guard lk(lockFrame);
  tmpFrameLst.push_back({id, std::move(callback), SatAdd(frameCounter_.load(), delay), delay, count, ++serial_});
  return id;
}

void PETimer::DeleteFrameTask(int32_t taskId) {
  std::lock_guard lk(lockFrame);
  tmpDelFrameLst.push_back(taskId);
}

bool PETimer::ReplaceFrameTask(int32_t taskId, Callback callback, int32_t delay, int32_t count) {
  std::lock_guard lk(lockFrame);
  PEFrameTask task{taskId, std::move(callback), SatAdd(frameCounter_.load(), delay), delay, count, ++serial_};
  return ReplaceFirst(taskFrameLst, task) || ReplaceFirst(tmpFrameLst, task);
}

void PETimer::Run(const Callback& cb, int32_t id) {
  try {
    if (taskHandle)
      taskHandle(cb, id);
    else if (cb)
      cb(id);
  } catch (const std::exception& e) {
    LogInfo(e.what());
  } catch (...) {
    LogInfo("unknown exception in timer task " + std::to_string(id));
  }
}

void PETimer::Update() {
  CheckTimeTasks();
  CheckFrameTasks();
  DelTimeTasks();
  DelFrameTasks();
  if (!recTidLst.empty()) {
    std::lock_guard lk(lockTid);
    for (int32_t id : recTidLst)
      if (auto it = std::find(tidLst.begin(), tidLst.end(), id); it != tidLst.end()) tidLst.erase(it);
    recTidLst.clear();
  }
}

// The active lists share the pending lists' lock, so that replaces from other threads are safe;
// it is released while a task runs, so tasks may add, delete and replace.
void PETimer::CheckTimeTasks() {
  std::unique_lock lk(lockTime);
  if (!tmpTimeLst.empty()) {
    for (auto& t : tmpTimeLst) taskTimeLst.push_back(std::move(t));
    tmpTimeLst.clear();
  }
  lk.unlock();
  double now = GetUTCMilliseconds();
  nowTime_ = now;
  lk.lock();
  RunDueTasks(lk, taskTimeLst, recTidLst, [now](const PETimeTask& t) { return now >= t.destTime; },  // NaN never falls due
              [](PETimeTask& t) { t.destTime += t.delay; }, [this](const Callback& cb, int32_t id) { Run(cb, id); });
}

void PETimer::CheckFrameTasks() {
  std::unique_lock lk(lockFrame);
  if (!tmpFrameLst.empty()) {
    for (auto& t : tmpFrameLst) taskFrameLst.push_back(std::move(t));
    tmpFrameLst.clear();
  }
  // The counter stops at the top of its range rather than wrapping below every due frame.
  int32_t frame = frameCounter_.load();
  if (frame < std::numeric_limits<int32_t>::max()) frameCounter_.store(++frame);
  RunDueTasks(lk, taskFrameLst, recTidLst, [frame](const PEFrameTask& t) { return frame >= t.destFrame; },
              [](PEFrameTask& t) { t.destFrame = SatAdd(t.destFrame, t.delay); },
              [this](const Callback& cb, int32_t id) { Run(cb, id); });
}

void PETimer::DelTimeTasks() {
  std::lock_guard lk(lockTime);
  for (int32_t id : tmpDelTimeLst)
    if (EraseFirst(taskTimeLst, id) || EraseFirst(tmpTimeLst, id)) recTidLst.push_back(id);
  tmpDelTimeLst.clear();
}

void PETimer::DelFrameTasks() {
  std::lock_guard lk(lockFrame);
  for (int32_t id : tmpDelFrameLst)
    if (EraseFirst(taskFrameLst, id) || EraseFirst(tmpFrameLst, id)) recTidLst.push_back(id);
  tmpDelFrameLst.clear();
}

void PETimer::Reset() {
  StopServiceTimer();
  {
    std::lock_guard lk(lockTid);
    tid = 0;
    tidLst.clear();
  }
  recTidLst.clear();
  {
    // Deletions asked for before the reset would otherwise hit new tasks that reuse the ids.
    std::lock_guard lk(lockTime);
    tmpTimeLst.clear();
    taskTimeLst.clear();
    tmpDelTimeLst.clear();
  }
  {
    std::lock_guard lk(lockFrame);
    tmpFrameLst.clear();
    taskFrameLst.clear();
    tmpDelFrameLst.clear();
  }
  SetLog(nullptr);
}

}  // namespace mg
