// PETimer with an injected clock: every due time is reached by moving the clock, not by waiting.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "timer/PETimer.h"

using namespace mg;

namespace {

// The test plays both roles a running program would: it moves the clock and it calls Update. With
// interval 0 nothing runs between those calls, so each expectation sees a settled state.
class PETimerTest : public ::testing::Test {
 protected:
  double now = 1.7e12;  // milliseconds since 1970
  // Declared after now, which the clock reads through this, so now has its value before the timer
  // is built.
  PETimer timer{0, [this] { return now; }};
  std::vector<std::string> log;
  // Looking up an id with runs[id] inserts an empty entry, so runs.empty() only proves that
  // nothing ran as long as no id has been looked up since the last clear.
  std::map<int, std::vector<double>> runs;  // id -> clock values of its runs

  void SetUp() override { timer.SetLog([this](const std::string& s) { log.push_back(s); }); }
  // The entry is chosen by the id the timer passes in, not one fixed at the add, so the same
  // callback fits a task whose id is not known yet.
  PETimer::Callback Record() {
    return [this](int32_t id) { runs[id].push_back(now); };
  }
  // Makes one update however far the clock jumps, so a repeating task that fell due several times
  // in between still runs once per call.
  void Advance(double ms) {
    now += ms;
    timer.Update();
  }
  bool InUse(int32_t id) const {
    auto ids = timer.IdsInUse();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

TEST_F(PETimerTest, DelayZeroRunsInTheNextUpdateNotAtTheAdd) {
  int id = timer.AddTimeTask(Record(), 0);
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(runs.empty());
  timer.Update();
  ASSERT_EQ(runs[id].size(), 1u);
  // The count defaults to one, so a second update finds nothing to run and the id is free again.
  timer.Update();
  EXPECT_EQ(runs[id].size(), 1u);
  EXPECT_FALSE(InUse(id));
}

TEST_F(PETimerTest, CountThreeEveryTwoSecondsKeepsItsPhaseAndFreesItsId) {
  double start = now;
  int id = timer.AddTimeTask(Record(), 2, PETimeUnit::Second, 3);
  // The due times fall on steps 20, 40 and 60. The last ten steps show that a count of three ends
  // there.
  for (int i = 0; i < 70; ++i) Advance(100);  // 7 s in 100 ms steps
  ASSERT_EQ(runs[id].size(), 3u);
  EXPECT_DOUBLE_EQ(runs[id][0] - start, 2000);
  EXPECT_DOUBLE_EQ(runs[id][1] - start, 4000);
  EXPECT_DOUBLE_EQ(runs[id][2] - start, 6000);
  EXPECT_FALSE(InUse(id));
  EXPECT_EQ(timer.AddTimeTask(Record(), 0), 2);  // ids go on; the freed one waits for the wrap
}

TEST_F(PETimerTest, UnitsConvertToMilliseconds) {
  struct Case {
    PETimeUnit unit;
    double ms;
  };
  for (Case c : {Case{PETimeUnit::Millisecond, 1}, {PETimeUnit::Second, 1e3}, {PETimeUnit::Minute, 6e4},
                 {PETimeUnit::Hour, 3.6e6}, {PETimeUnit::Day, 8.64e7}}) {
    runs.clear();
    int id = timer.AddTimeTask(Record(), 1.5, c.unit);
    // Stops a quarter millisecond short: 1.5 seconds is checked at 1499.75 and then at 1500. A
    // quarter is exact in a double even at 1.7e12, so the two steps add up without rounding.
    Advance(1.5 * c.ms - 0.25);
    EXPECT_TRUE(runs[id].empty()) << int(c.unit);
    Advance(0.25);
    EXPECT_EQ(runs[id].size(), 1u) << int(c.unit);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(PETimerTest, AnUnknownUnitIsLoggedAndTakenAsMilliseconds) {
  int id = timer.AddTimeTask(Record(), 5, static_cast<PETimeUnit>(7));
  EXPECT_EQ(log, std::vector<std::string>{"Add Task TimeUnit Type Error..."});
  Advance(4);
  EXPECT_TRUE(runs[id].empty());
  Advance(1);
  EXPECT_EQ(runs[id].size(), 1u);
  // The inner add only supplies a pending id to replace. The replacement is accepted despite the
  // bad unit and logs its own message.
  EXPECT_TRUE(timer.ReplaceTimeTask(timer.AddTimeTask(Record(), 1e9), Record(), 5, static_cast<PETimeUnit>(7)));
  EXPECT_EQ(log.back(), "Replace Task TimeUnit Type Error...");
}

TEST_F(PETimerTest, CountZeroRunsEveryIntervalUntilDeleted) {
  // A count of 0 means no end, not no runs.
  int id = timer.AddTimeTask(Record(), 10, PETimeUnit::Millisecond, 0);
  for (int i = 0; i < 5; ++i) Advance(10);
  EXPECT_EQ(runs[id].size(), 5u);
  timer.DeleteTimeTask(id);
  // The delete is only queued here; the id stays taken until an update carries it out.
  EXPECT_TRUE(InUse(id));
  Advance(10);  // deletions apply after the checks: due in this update, it still runs
  EXPECT_EQ(runs[id].size(), 6u);
  EXPECT_FALSE(InUse(id));
  Advance(100);
  EXPECT_EQ(runs[id].size(), 6u);
}

TEST_F(PETimerTest, DeletingAPendingTaskBeforeItIsDue) {
  int id = timer.AddTimeTask(Record(), 50);
  timer.DeleteTimeTask(id);
  timer.DeleteTimeTask(999);  // unknown: nothing
  // The clock has not moved, so the task is not due, yet this update is enough to apply the
  // deletion and free the id.
  timer.Update();
  EXPECT_FALSE(InUse(id));
  Advance(100);
  EXPECT_TRUE(runs.empty());
}

TEST_F(PETimerTest, AfterAPauseARepeatCatchesUpOnePerUpdate) {
  int id = timer.AddTimeTask(Record(), 10, PETimeUnit::Millisecond, 0);
  // Runs were due at 10, 20 and 30 ms. This update makes the first, the next two make the others
  // with the clock standing still, and the fourth finds 40 ms not reached.
  Advance(35);
  EXPECT_EQ(runs[id].size(), 1u);
  timer.Update();
  timer.Update();
  EXPECT_EQ(runs[id].size(), 3u);
  timer.Update();
  EXPECT_EQ(runs[id].size(), 3u);  // caught up at 30 ms
}

TEST_F(PETimerTest, ATaskAddedDuringAnUpdateStartsInTheNextOne) {
  int inner = 0;
  // The inner id is returned at once, inside the running callback, although its task has to wait
  // for the next update even with delay 0.
  timer.AddTimeTask([&](int32_t) { inner = timer.AddTimeTask(Record(), 0); }, 0);
  timer.Update();
  ASSERT_NE(inner, 0);
  EXPECT_TRUE(runs[inner].empty());
  timer.Update();
  EXPECT_EQ(runs[inner].size(), 1u);
}

TEST_F(PETimerTest, ReplaceRestartsTheTaskAndItsCount) {
  EXPECT_FALSE(timer.ReplaceTimeTask(42, Record(), 0));
  EXPECT_FALSE(timer.ReplaceFrameTask(42, Record(), 0));
  int first = 0;
  int id = timer.AddTimeTask([&](int32_t) { ++first; }, 10, PETimeUnit::Millisecond, 5);
  // Two runs half a second apart replace five runs 10 ms apart. The 20 steps cover 2000 ms, so
  // both runs, at 500 and 1000, fit, and the old callback must not appear at all.
  EXPECT_TRUE(timer.ReplaceTimeTask(id, Record(), 0.5f, PETimeUnit::Second, 2));  // still pending
  for (int i = 0; i < 20; ++i) Advance(100);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(runs[id].size(), 2u);
  EXPECT_FALSE(InUse(id));
  // An active task replaced from its own run keeps the replacement whole.
  int self = timer.AddTimeTask(
      [&](int32_t tid) { timer.ReplaceTimeTask(tid, Record(), 10, PETimeUnit::Millisecond, 2); }, 0);
  // The outer task has a count of one and would end with this run. The replacement it put under
  // the same id must survive that end and still make both of its runs.
  timer.Update();
  Advance(10);
  Advance(10);
  EXPECT_EQ(runs[self].size(), 2u);
  EXPECT_FALSE(InUse(self));
}

TEST_F(PETimerTest, IdsWrapToZeroAndSkipThoseInUse) {
  EXPECT_EQ(timer.AddTimeTask(Record(), 1e9), 1);
  EXPECT_EQ(timer.AddTimeTask(Record(), 1e9), 2);
  // From this seed the next id is 0, so INT_MAX is not handed out. The add after that passes over
  // 1 and 2, which are still pending, and takes 3: time and frame tasks share one range of ids.
  timer.SeedTid(INT_MAX - 1);
  EXPECT_EQ(timer.AddTimeTask(Record(), 1e9), 0);
  EXPECT_EQ(timer.AddFrameTask(Record(), 1000), 3);
  EXPECT_EQ(timer.IdsInUse(), (std::vector<int32_t>{1, 2, 0, 3}));
}

TEST_F(PETimerTest, FrameTasks) {
  int one = timer.AddFrameTask(Record(), 1);  // the counter rises before the check
  int every2 = timer.AddFrameTask(Record(), 2, 2);
  int forever = timer.AddFrameTask(Record(), 3, 0);
  timer.Update();
  EXPECT_EQ(runs[one].size(), 1u);
  EXPECT_FALSE(InUse(one));
  // Brings the counter to 9, so the endless task has had exactly three turns.
  for (int i = 0; i < 8; ++i) timer.Update();
  EXPECT_EQ(timer.frameCounter(), 9);
  EXPECT_EQ(runs[every2].size(), 2u);  // frames 2 and 4
  EXPECT_EQ(runs[forever].size(), 3u);  // frames 3, 6, 9
  timer.DeleteFrameTask(forever);
  timer.Update();
  EXPECT_FALSE(InUse(forever));
  EXPECT_TRUE(timer.ReplaceFrameTask(timer.AddFrameTask(Record(), 100), Record(), 1));
}

TEST_F(PETimerTest, FarAndBadDelaysNeverFallDueAndNeverOverflow) {
  // Moves the frame counter off 0, so that adding INT_MAX to it would leave the range of int.
  timer.Update();
  int far = timer.AddFrameTask(Record(), INT_MAX);
  // Two such intervals make 2^31, one more than INT_MAX, so a due frame computed ahead for the
  // repeat could overflow too.
  int farRepeat = timer.AddFrameTask(Record(), INT_MAX / 2 + 1, 0);
  // NaN compares false with every clock value, so a check that only asks whether the time is still
  // ahead would let this task run.
  int nan = timer.AddTimeTask(Record(), std::nan(""), PETimeUnit::Second, 0);
  // Converting days to milliseconds takes 1e308 past the largest double, to infinity.
  int inf = timer.AddTimeTask(Record(), 1e308, PETimeUnit::Day);
  for (int i = 0; i < 5; ++i) Advance(1e6);
  EXPECT_TRUE(runs[far].empty());
  EXPECT_TRUE(runs[farRepeat].empty());
  EXPECT_TRUE(runs[nan].empty());
  EXPECT_TRUE(runs[inf].empty());
}

TEST_F(PETimerTest, TheRunHookGetsEveryDueTaskInsteadOfTheCall) {
  std::vector<int32_t> handed;
  timer.SetHandle([&](const PETimer::Callback& cb, int32_t id) {
    handed.push_back(id);
    // The hook decides whether a task runs: both are handed over, but only the frame task, id 2,
    // is called.
    if (id == 2) cb(id);
  });
  int a = timer.AddTimeTask(Record(), 0);
  int b = timer.AddFrameTask(Record(), 1);
  timer.Update();
  EXPECT_EQ(handed, (std::vector<int32_t>{a, b}));
  EXPECT_TRUE(runs[a].empty());
  EXPECT_EQ(runs[b].size(), 1u);
}

TEST_F(PETimerTest, AThrowingTaskIsLoggedCountedAndTheOthersRun) {
  // A throw uses up a run like a normal return: two updates give two log lines, and then the id is
  // free.
  int bad = timer.AddTimeTask([](int32_t) { throw std::runtime_error("dart lost: no board"); }, 0, PETimeUnit::Millisecond, 2);
  int good = timer.AddTimeTask(Record(), 0);
  timer.Update();
  EXPECT_EQ(log, std::vector<std::string>{"dart lost: no board"});
  EXPECT_EQ(runs[good].size(), 1u);
  timer.Update();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_FALSE(InUse(bad));
}

TEST_F(PETimerTest, ResetForgetsTasksIdsLogAndEarlierDeletions) {
  timer.AddTimeTask(Record(), 0);
  int pending = timer.AddFrameTask(Record(), 5);
  timer.Update();
  // Queued but not applied, since no update comes before the reset.
  timer.DeleteFrameTask(pending);
  timer.Reset();
  runs.clear();
  EXPECT_TRUE(timer.IdsInUse().empty());
  int fresh = timer.AddFrameTask(Record(), 1);
  EXPECT_EQ(fresh, 1);
  timer.Update();  // the deletion of id 2 from before the reset is gone
  EXPECT_EQ(runs[fresh].size(), 1u);
  timer.AddTimeTask(Record(), 1, static_cast<PETimeUnit>(9));
  EXPECT_TRUE(log.empty());  // the log callback was cleared
}

TEST(PETimerInterval, TheSystemTimerDrivesUpdatesOnItsThreadUntilReset) {
  std::mutex m;
  std::condition_variable cv;
  int runs = 0;
  std::thread::id where;
  // No clock is passed and nobody calls Update: the interval alone has to make the runs. Declared
  // after the mutex and the condition variable, the timer is destroyed before them, even when an
  // assertion returns early.
  PETimer timer(5);
  timer.AddTimeTask(
      [&](int32_t) {
        std::lock_guard lk(m);
        ++runs;
        where = std::this_thread::get_id();
        cv.notify_all();
      },
      0, PETimeUnit::Millisecond, 3);
  {
    std::unique_lock lk(m);
    // The 30 seconds only bound a hang; the wait ends as soon as the third run is counted.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return runs == 3; }));
    EXPECT_NE(where, std::this_thread::get_id());
  }
  timer.Reset();  // joins the timer's thread
  // Read after the join, so the count stands still and one manual update must raise it by exactly
  // one.
  int frames = timer.frameCounter();
  timer.Update();
  EXPECT_EQ(timer.frameCounter(), frames + 1);
}

TEST(PETimerInterval, DestructionFromOutsideJoinsAndATaskMayResetItsOwnTimer) {
  std::mutex m;
  std::condition_variable cv;
  bool reset = false;
  auto timer = std::make_unique<PETimer>(2);
  PETimer* t = timer.get();
  t->AddTimeTask(
      [&, t](int32_t) {
        // Runs on the timer's own thread, where joining would mean waiting for itself. The flag is
        // set afterwards, so the test wakes only once Reset has returned.
        t->Reset();
        std::lock_guard lk(m);
        reset = true;
        cv.notify_all();
      },
      0);
  std::unique_lock lk(m);
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return reset; }));
  // With the mutex released, no task can hold up the join in the destructor by waiting for it.
  lk.unlock();
  timer.reset();
}

}  // namespace
