/*
 * Binds the timer service to Lua. The add, replace and delete entries forward to TimerSvc's script
 * functions, which also track the tasks so that they can be cancelled together. A unit left out
 * means milliseconds, and a count left out means one run.
 */
#include "timer/TimerRegistration.h"

#include "platform/lua/LuaClass.h"
#include "timer/TimerSvc.h"

namespace mg {

// Timers for Lua games: the tasks are the service's, the callbacks Lua functions.
void RegisterTimerLua(LuaState& lua) {
  using Fn = LuaFunctionRef;
  using Opt = std::optional<int>;
  LuaClass<TimerSvc>(lua, "TimerSvc")
      .Base<Component>()
      .StaticProperty("Instance", [] { return TimerSvc::Instance.Get(); })
      .Method(
          "AddTimeTask",
          [](TimerSvc& s, Fn fn, double delay, Opt unit, Opt count) { return s.AddScriptTimeTask(std::move(fn), delay, unit.value_or(0), count.value_or(1)); },
          {"callback", "delay", "timeUnit", "count"})
      .Method(
          "AddFrameTask", [](TimerSvc& s, Fn fn, int delay, Opt count) { return s.AddScriptFrameTask(std::move(fn), delay, count.value_or(1)); },
          {"callback", "delay", "count"})
      .Method(
          "ReplaceTimeTask",
          [](TimerSvc& s, int tid, Fn fn, float delay, Opt unit, Opt count) {
            // The delay is a float here but a double in AddTimeTask, so large values round more
            // coarsely: 16777217 arrives as 16777216.
            return s.ReplaceScriptTimeTask(tid, std::move(fn), delay, unit.value_or(0), count.value_or(1));
          },
          {"tid", "callback", "delay", "timeUnit", "count"})
      .Method(
          "ReplaceFrameTask",
          [](TimerSvc& s, int tid, Fn fn, int delay, Opt count) { return s.ReplaceScriptFrameTask(tid, std::move(fn), delay, count.value_or(1)); },
          {"tid", "callback", "delay", "count"})
      .Method("DelTask", [](TimerSvc& s, int tid) { s.DelScriptTask(tid, false); }, {"tid"})
      .Method("DelFrameTask", [](TimerSvc& s, int tid) { s.DelScriptTask(tid, true); }, {"tid"})
      .Method<&TimerSvc::GetNowTime>("GetNowTime");
  // Lua passes these back as plain integers that TimerSvc casts to PETimeUnit, so they are taken
  // from the enum itself. A delay of 2 with Second becomes 2000 milliseconds.
  LuaNamespace(lua, "PETimeUnit")
      .Value("Millisecond", int(PETimeUnit::Millisecond))
      .Value("Second", int(PETimeUnit::Second))
      .Value("Minute", int(PETimeUnit::Minute))
      .Value("Hour", int(PETimeUnit::Hour))
      .Value("Day", int(PETimeUnit::Day));
}

}  // namespace mg
