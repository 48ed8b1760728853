// The timer service in a real engine on its manual clock, and the timers Lua games schedule.
#include <gtest/gtest.h>

#include "../module/Fixture.h"
#include "../module/Scenes.h"
#include "minigame/SystemRoot.h"
#include "timer/TimerSvc.h"

using namespace mg;
using namespace mg::test;

namespace {

// Covers the service from both sides: AddService puts a bare one on an entity for C++ callers,
// while BootGame runs a whole game whose script schedules through the scene's own service.
class TimerService : public ModuleFixture {
 protected:
  TimerSvc* AddService(const std::string& name = "Timers") {
    Entity* e = engine->CreateEntity(name);
    return e->AddComponent<TimerSvc>();
  }
  // The extra Lua is appended to the recording game, so it can use and redefine what that script
  // declares. The closing frame already updates the timers once: a frame task with delay 1 has run
  // by the time this returns.
  void BootGame(const std::string& extra) {
    WriteGameFile("Resources/Lua/Pipsling.lua", std::string(kRecordingGame) + extra);
    WriteGameFile("Resources/Music/Bg.wav", "RIFF");
    Start();
    Build(MiniGameScene());
    Frames(1);
  }
};

// Opens up the service reference that InitSys binds, so a test can compare it with the instance.
struct Probe : SystemRoot {
  TimerSvc* timers() const { return timerSvc.Get(); }
};

TEST_F(TimerService, InitAtCreationRunsTasksOnThePlayClockAndLogsToTheApplicationLog) {
  Start();
  TimerSvc* svc = AddService();
  ASSERT_TRUE(svc->initialised());
  EXPECT_EQ(TimerSvc::Instance.Get(), svc);
  int runs = 0;
  // Adding the id instead of 1 checks two things at once: the sum is 2 * id only if both runs
  // happened and each received the task's own id.
  int id = svc->AddTimeTask([&](int32_t tid) { runs += tid; }, 0.5, PETimeUnit::Second, 2);
  double t0 = svc->GetNowTime();
  Frames(29);  // 29/60 s
  EXPECT_EQ(runs, 0);
  // The 30th frame brings the play clock to 0.5 s, the first due time; another 30 reach the second
  // at 1 s.
  Frames(1);
  EXPECT_EQ(runs, id);
  Frames(30);
  EXPECT_EQ(runs, 2 * id);
  EXPECT_NEAR(svc->GetNowTime() - t0, 1000, 1e-6);
  svc->AddTimeTask([](int32_t) {}, 1, static_cast<PETimeUnit>(7));
  EXPECT_TRUE(Logged("Add Task TimeUnit Type Error..."));
  svc->AddTimeTask([](int32_t) { throw std::runtime_error("board missing"); }, 0);
  Frames(1);
  EXPECT_TRUE(Logged("board missing"));
}

TEST_F(TimerService, TheFirstLiveServiceIsTheInstanceAndSystemsBindIt) {
  Start();
  TimerSvc* first = AddService("A");
  TimerSvc* second = AddService("B");
  EXPECT_EQ(TimerSvc::Instance.Get(), first);
  Probe* probe = engine->CreateEntity("Sys")->AddComponent<Probe>();
  probe->InitSys();
  EXPECT_EQ(probe->timers(), first);
  // The second service is still alive but does not take over by itself: the instance stays null
  // until someone calls Init again.
  engine->Destroy(&first->entity());
  Frames(1);
  EXPECT_EQ(TimerSvc::Instance.Get(), nullptr);  // never a dangling service
  second->Init();                               // a second Init keeps its timer
  EXPECT_EQ(TimerSvc::Instance.Get(), second);
}

TEST_F(TimerService, WithoutInitTheStepDoesNothingAndAddsFail) {
  Start();
  Entity* e = engine->CreateEntity("Off");
  // Switched off before the component is added, so the service is not initialised on creation and
  // has no timer.
  e->SetActive(false);
  TimerSvc* svc = e->AddComponent<TimerSvc>();
  EXPECT_FALSE(svc->initialised());
  EXPECT_THROW(svc->AddTimeTask([](int32_t) {}, 0), std::runtime_error);
  // Unlike an add, which throws, a delete without a timer is quietly ignored.
  svc->DelTask(3);
  EXPECT_EQ(svc->GetNowTime(), 0);
  Frames(1);
}

TEST_F(TimerService, TasksOfADestroyedServiceNeverRun) {
  Start();
  TimerSvc* svc = AddService();
  bool ran = false;
  // Due two frames on, while the service is destroyed before the first; five frames go well past
  // it.
  svc->AddFrameTask([&](int32_t) { ran = true; }, 2);
  engine->Destroy(&svc->entity());
  Frames(5);
  EXPECT_FALSE(ran);
}

TEST_F(TimerService, LuaSchedulesTimeAndFrameTasksWithTheirIds) {
  BootGame(R"(
T = {log = {}}
local svc = engine.Find("MiniGame"):GetComponent("TimerSvc")
T.once = svc:AddTimeTask(function(id) table.insert(T.log, "once " .. id) end, 100)
T.three = svc:AddTimeTask(function(id) table.insert(T.log, "three") end, 0.25, PETimeUnit.Second, 3)
T.frames = svc:AddFrameTask(function(id) table.insert(T.log, "frame") end, 2, 0)
)");
  EXPECT_EQ(Global("T.once"), "1");
  // Long enough for the single run at 100 ms and the three at 250, 500 and 750 ms. The frame task
  // is due after two frames, about 33 ms, so it heads the log.
  Seconds(1);
  EXPECT_EQ(Global("#T.log > 0 and T.log[1]"), "frame");
  EXPECT_EQ(Global("(function() local n = 0 for _, s in ipairs(T.log) do if s == 'three' then n = n + 1 end end return n end)()"), "3");
  // Searched for anywhere in the log, because entries of the frame task surround it.
  EXPECT_EQ(Global("(function() for _, s in ipairs(T.log) do if s == 'once 1' then return true end end return false end)()"), "true");
  auto& lua = MiniGameController::Instance->luaState();
  lua.DoString("engine.Find('MiniGame'):GetComponent('TimerSvc'):DelFrameTask(T.frames)");
  Frames(1);  // deletions apply after the checks of the next update
  // Counted only after the frame that applies the deletion, since the task may still run in that
  // one.
  lua.DoString("T.n = #T.log");
  Frames(10);
  EXPECT_EQ(Global("#T.log == T.n"), "true");
  // A pending task can be replaced and an unknown id gives false, while a callback that is not a
  // function or a negative count raises a Lua error, which pcall catches. GetNowTime is in
  // milliseconds since 1970.
  lua.DoString(R"(
local svc = TimerSvc.Instance
assert(svc:ReplaceTimeTask(svc:AddTimeTask(function() end, 1e9), function(id) T.replaced = id end, 0) == true)
assert(svc:ReplaceFrameTask(12345, function() end, 1) == false)
assert(not pcall(svc.AddTimeTask, svc, "not a function", 1))
assert(not pcall(svc.AddTimeTask, svc, function() end, 1, PETimeUnit.Second, -1))
assert(svc:GetNowTime() > 1.7e12)
)");
  Frames(1);
  EXPECT_NE(Global("T.replaced"), "nil");
}

// A game cannot take the host's memory with timers: each script task holds its part of the
// game's native budget until it is deleted.
TEST_F(TimerService, ScriptTimersCountAgainstTheNativeBudget) {
  BootGame("");
  // The limit is set from what the booted game already uses, leaving room for exactly 100 timers.
  engine->nativeBudget().SetLimit(engine->nativeBudget().used() + 100 * kTimerBytes);
  auto& lua = MiniGameController::Instance->luaState();
  // The loop is expected to stop at the first refused add, whose message it keeps in T.err. The
  // delay of 1e9 ms keeps all the timers pending, so none gives its share back meanwhile.
  lua.DoString(R"(
T = {ids = {}}
local svc = TimerSvc.Instance
for i = 1, 100000 do
  local ok, id = pcall(svc.AddTimeTask, svc, function() end, 1e9)
  if not ok then T.err = id break end
  T.ids[#T.ids + 1] = id
end
)");
  EXPECT_EQ(Global("#T.ids"), "100");
  EXPECT_NE(Global("T.err").find("cannot make a timer: the game's native memory budget of"), std::string::npos) << Global("T.err");
  size_t full = engine->nativeBudget().used();
  lua.DoString("for _, id in ipairs(T.ids) do TimerSvc.Instance:DelTask(id) end");
  // Deletions wait for the next update, so the bytes come back only after a frame.
  Frames(2);
  EXPECT_LT(engine->nativeBudget().used(), full) << "deleted tasks give their bytes back";
}

TEST_F(TimerService, AFailingLuaTaskIsReportedWithItsTracebackAndTheOthersRun) {
  BootGame(R"(
T = {good = 0}
local svc = TimerSvc.Instance
svc:AddFrameTask(function() error("no dart here") end, 1, 2)
svc:AddFrameTask(function() T.good = T.good + 1 end, 1, 2)
)");
  // Both tasks have a count of two, so these frames exhaust them; the failing one must not keep
  // the other from either run.
  Frames(3);
  EXPECT_EQ(Global("T.good"), "2");
  int errors = 0;
  for (auto& l : capture->Lines())
    if (l.severity == Severity::Error && l.text.find("no dart here") != std::string::npos &&
        l.text.find("stack traceback:") != std::string::npos)
      ++errors;
  // Both failures count; the second, the same error within a second, is not logged again.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(engine->scriptErrors().count(), 2);
}

TEST_F(TimerService, TasksOfAStoppedGameNeverRun) {
  BootGame(R"(
T = {runs = 0}
local svc = TimerSvc.Instance
svc:AddFrameTask(function() T.runs = T.runs + 1 end, 1, 0)
svc:AddTimeTask(function() T.late = true end, 500)
function Pipsling.GameOver() T.after = svc:AddFrameTask(function() T.menu = true end, 1) end
)");
  Frames(1);
  // One run came from the frame inside BootGame, the other from the frame just stepped.
  EXPECT_EQ(Global("T.runs"), "2");
  auto* svc = MiniGameController::Instance->entity().GetComponent<TimerSvc>();
  EXPECT_EQ(svc->ScriptTaskCount(), 2u);
  // Drops both pending script tasks, then the task GameOver adds must still get its run. The timer
  // itself goes on; only what the stopped game had scheduled is gone.
  MiniGameController::Instance->StopLuaGame();
  Frames(10);
  EXPECT_EQ(Global("T.runs"), "2");
  EXPECT_EQ(Global("T.late"), "nil");
  EXPECT_EQ(Global("T.menu"), "true");  // scheduled by GameOver, after the stop
  EXPECT_EQ(svc->ScriptTaskCount(), 0u);
  // The timer holds no ids either, so the dropped tasks are not merely missing from the script
  // count.
  EXPECT_TRUE(svc->pt->IdsInUse().empty());
}

}  // namespace
