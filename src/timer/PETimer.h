#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "timer/PEFrameTask.h"
#include "timer/PETimeTask.h"
#include "timer/PETimeUnit.h"

namespace mg {

// A task scheduler: callbacks after a delay in time units (time tasks) or in updates (frame
// tasks), once, N times or without end, each under an integer id that is recycled once its task
// has ended. One thread drives Update; any thread may add, delete and replace tasks. New tasks
// and deletions wait in pending lists until the next Update.
class PETimer {
 public:
  using Callback = std::function<void(int32_t)>;
  using LogFn = std::function<void(const std::string&)>;
  using Handle = std::function<void(const Callback&, int32_t)>;
  // Milliseconds since 1970-01-01 00:00 UTC; the system clock unless one is given.
  using Clock = std::function<double()>;

  // With an interval (milliseconds), a background thread calls Update at that period until
  // Reset or destruction.
  explicit PETimer(int32_t interval = 0, Clock clock = {});
  ~PETimer();
  PETimer(const PETimer&) = delete;
  PETimer& operator=(const PETimer&) = delete;

  int32_t AddTimeTask(Callback callback, double delay, PETimeUnit timeUnit = PETimeUnit::Millisecond, int32_t count = 1);
  void DeleteTimeTask(int32_t taskId);
  bool ReplaceTimeTask(int32_t taskId, Callback callback, float delay, PETimeUnit timeUnit = PETimeUnit::Millisecond,
                       int32_t count = 1);
  int32_t AddFrameTask(Callback callback, int32_t delay, int32_t count = 1);
  void DeleteFrameTask(int32_t taskId);
  bool ReplaceFrameTask(int32_t taskId, Callback callback, int32_t delay, int32_t count = 1);

  void Update();
  void SetLog(LogFn log);
  // Call before Update runs elsewhere, or on the updating thread.
  void SetHandle(Handle handle) { taskHandle = std::move(handle); }
  void Reset();

  double GetUTCMilliseconds() const;
  double nowTime() const { return nowTime_.load(); }
  int32_t frameCounter() const { return frameCounter_.load(); }
  // Ids handed out and not yet released, in the order they were handed out.
  std::vector<int32_t> IdsInUse() const;
  // Continues the id sequence after `last` (the next id is last + 1, or 0 past the range).
  void SeedTid(int32_t last);

  // Shared by every timer of the process; never held together.
  static std::mutex lockTid, lockTime, lockFrame;

 private:
  int32_t GetTid();
  void LogInfo(const std::string& text) const;
  void Run(const Callback& cb, int32_t id);
  void CheckTimeTasks();
  void CheckFrameTasks();
  void DelTimeTasks();
  void DelFrameTasks();
  void StopServiceTimer();
  double ToMilliseconds(double delay, PETimeUnit unit, const char* what) const;

  LogFn taskLog;
  mutable std::mutex logMutex_;  // guards taskLog: adds on other threads may log
  Handle taskHandle;
  Clock clock_;
  std::atomic<double> nowTime_{0};

  std::thread srvTimer_;
  std::mutex srvMutex_;
  std::condition_variable srvWake_;
  bool srvStop_ = false;

  int32_t tid = 0;
  std::vector<int32_t> tidLst;
  std::vector<int32_t> recTidLst;

  std::vector<PETimeTask> tmpTimeLst;
  std::vector<PETimeTask> taskTimeLst;
  std::vector<int32_t> tmpDelTimeLst;

  std::atomic<int32_t> frameCounter_{0};
  std::vector<PEFrameTask> tmpFrameLst;
  std::vector<PEFrameTask> taskFrameLst;
  std::vector<int32_t> tmpDelFrameLst;

  std::atomic<uint64_t> serial_{0};
};

}  // namespace mg
