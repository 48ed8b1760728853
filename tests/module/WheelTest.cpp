/*
 * Follows the daily prize wheel from the day and count found at launch to the coins it pays.
 * BootAt fixes the local clock and replaces randomInt, so a test decides the date and both draws
 * of a spin. A spin passes through the Go button, the reward video, the turn, the banner, the coin
 * burst and a cool-down, and a test advances simulated time to the stage it is about. The keys
 * lastDay and goNum and the pending prize live in the settings, and they are checked beside the
 * live fields because a later launch has just the settings to go by.
 */
#include "MetaFixture.h"
#include "platform/core/DateTime.h"

using namespace mg;
using namespace mg::test;

namespace {
// The parse result is dereferenced unchecked, so the literal has to be a valid date-time.
const DateTime kNoon = *DateTime::Parse("2026-12-24 12:00:00");

class Wheel : public MetaFixture {
 protected:
  // Boots at `now` with the stored values given; the draws come from `rolls`, then the real ones.
  void BootAt(DateTime now, std::function<void(Engine&)> stored = nullptr, AdMode ads = AdMode::Watched) {
    Boot(
        [&](Engine& e) {
          // The clock is set during the boot, because the launch itself compares today with
          // lastDay. It comes before the stored values, so a test can still override it there.
          e.localClock().Set(now);
          if (stored) stored(e);
        },
        ads);
    // The hook can be set only after the boot, when LuckyDraw::Instance exists, and has to be set
    // again after every boot. Draws made during the launch are not recorded.
    draws.clear();
    LuckyDraw::Instance->randomInt = [this](int lo, int hi) {
      // The requested range is kept even when the answer comes from rolls, so a test can check
      // which limits the wheel asked for.
      draws.push_back({lo, hi});
      if (!rolls.empty()) {
        int v = rolls.front();
        rolls.erase(rolls.begin());
        return v;
      }
      // Once rolls is used up the lower limit is returned. A spin without prepared rolls thus
      // draws 1, which wins 5 coins, and then stops at 40 degrees.
      return lo;
    };
  }
  LuckyDraw& W() { return *LuckyDraw::Instance; }
  void OpenAndWait() {
    W().ClickOpen();
    Seconds(0.85);  // slide 0.3 s, Go scale-in 0.5 s
  }
  // Go, the video, the 5 s turn, the banner and the coin burst: until the cool-down starts.
  void SpinToCoolDown() {
    Btn("LuckyDraw/Sheet/GoBtn")->Click();
    AwaitAd();
    // A failed ASSERT here leaves this helper only, and the calling test goes on. Until returns
    // the simulated seconds that passed, and 10 leaves room for the 5 s turn, the banner and the
    // burst.
    ASSERT_LT(Until([&] { return W().IsCD; }), 10.0);
  }
  std::vector<std::pair<int, int>> draws;
  std::vector<int> rolls;
};
}  // namespace

TEST_F(Wheel, FirstLaunchResetsAndShowsTheCounterAndTheRedDot) {
  BootAt(kNoon, [](Engine& e) { e.settings().SetInt("goNum", 12); });
  EXPECT_EQ(engine->settings().GetInt("goNum", -1), 0) << "no lastDay: the minimum date, so the reset runs";
  EXPECT_EQ(W().GoNum, 0);
  EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt"), "(0/20)");
  EXPECT_TRUE(Active("Main/DrawBtn/RedDot"));
  EXPECT_TRUE(Logged("0/20"));
  EXPECT_EQ(W().LastDay, DateTime::Min());
  EXPECT_EQ(W().Today, kNoon);
}

TEST_F(Wheel, TheDayCountResetsOnlyOnALaterCalendarDay) {
  // The comparison is by calendar day and not by elapsed hours: 23:59:59 on the day before resets
  // the count at noon, although only about twelve hours have passed.
  struct Case {
    const char* lastDay;
    int goNum;
  } cases[] = {
      {"2026-12-24 00:00:00", 7},  // same day, earlier
      {"2026-12-24 23:59:59", 7},  // same day, later
      {"2026-12-23 23:59:59", 0},  // the day before
      {"2025-12-24 12:00:00", 0},  // a year before
      {"2026-12-25 00:00:00", 7},  // the future: a clock set back never resets
      {"2027-01-01 08:00:00", 7},
      {"yesterday", 0},            // unreadable: read as the minimum
  };
  // lastDay is today here, so no reset takes place and the 0 can come only from the range check on
  // goNum.
  BootAt(kNoon, [](Engine& e) {
    e.settings().SetString("lastDay", "2026-12-24 09:00:00");
    e.settings().SetInt("goNum", -30);
  });
  EXPECT_EQ(W().GoNum, 0) << "a negative count buys no extra spins";
  EXPECT_TRUE(Logged("goNum -30 is below 0; read as 0"));
  for (const Case& c : cases) {
    BootAt(kNoon, [&](Engine& e) {
      e.settings().SetString("lastDay", c.lastDay);
      // 7 tells a kept count from a reset one, in the live field, in the settings and in the
      // label.
      e.settings().SetInt("goNum", 7);
    });
    EXPECT_EQ(W().GoNum, c.goNum) << c.lastDay;
    EXPECT_EQ(engine->settings().GetInt("goNum"), c.goNum) << c.lastDay;
    EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt"), "(" + std::to_string(c.goNum) + "/20)");
  }
  EXPECT_TRUE(Logged("lastDay 'yesterday' is no date-time; read as 0001-01-01 00:00:00"));
}

TEST_F(Wheel, OpeningStoresTheLocalTimeAsTextThatReadsBackToTheSameSecond) {
  // Two seconds before the end of February, so that the run crosses a day and a month while the
  // wheel is open.
  BootAt(*DateTime::Parse("2026-02-28 23:59:58"));
  ClearTrace();
  // No frame passes between this reading and ClickOpen, so the stored text must show exactly this
  // second.
  DateTime at = engine->localClock().Now();
  W().ClickOpen();
  EXPECT_EQ(Traced("audio> Click"), 1);
  std::string text = Stored("lastDay");
  EXPECT_EQ(text, at.ToString());
  EXPECT_EQ(DateTime::Parse(text), at);
  EXPECT_TRUE(Active("LuckyDraw"));
  EXPECT_FALSE(Active("LuckyDraw/Sheet/GoBtn")) << "Go waits for the slide";
  Frames(1);
  EXPECT_LT(At("LuckyDraw/Sheet")->localPosition().x, -900) << "the sheet comes in from the left";
  Seconds(0.3);
  EXPECT_FLOAT_EQ(At("LuckyDraw/Sheet")->localPosition().x, 0);
  EXPECT_TRUE(Active("LuckyDraw/Sheet/GoBtn"));
  // Go has been activated at the end of the slide and is still growing, so its scale lies below 1
  // here and reaches it 0.55 s later.
  EXPECT_LT(At("LuckyDraw/Sheet/GoBtn")->localScale().x, 1);
  Seconds(0.55);
  EXPECT_EQ(At("LuckyDraw/Sheet/GoBtn")->localScale(), (Vec3{1, 1, 1}));
  EXPECT_TRUE(W().GoBtnShake.IsActive()) << "spins remain: the Go button shakes";
  // The frames so far and these 3 s carry the clock from 23:59:58 past midnight to 1 March.
  Seconds(3);  // the next day, in the same run: the count is not reset before the next launch
  EXPECT_EQ(engine->localClock().Now().Day(), 1);
  EXPECT_EQ(engine->localClock().Now().Month(), 3);
}

TEST_F(Wheel, AfterMidnightOpeningOrGoStartsTheNewDaysCountBeforeLastDayIsRewritten) {
  // Yesterday's 20 spins used up; the scene stays loaded across midnight.
  auto bootBeforeMidnight = [this] {
    // The stored day equals the boot day, so the launch keeps the 20 and a later reset must come
    // from opening or from Go.
    BootAt(*DateTime::Parse("2026-12-24 23:59:50"), [](Engine& e) {
      e.settings().SetString("lastDay", "2026-12-24 08:00:00");
      e.settings().SetInt("goNum", 20);
    });
    ASSERT_EQ(W().GoNum, 20);
  };

  bootBeforeMidnight();
  Seconds(20);
  OpenAndWait();
  EXPECT_EQ(W().GoNum, 0) << "opened at 00:00:10";
  EXPECT_EQ(engine->settings().GetInt("goNum"), 0);
  EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt"), "(0/20)");
  EXPECT_TRUE(Active("Main/DrawBtn/RedDot"));
  EXPECT_EQ(Stored("lastDay").substr(0, 10), "2026-12-25");
  // A later launch that day still has the day's spins.
  Boot([](Engine& e) { e.localClock().Set(*DateTime::Parse("2026-12-25 09:00:00")); }, AdMode::Watched, false);
  // The false passed to Boot keeps the settings of the run before. lastDay already names the 25th,
  // so the count of 0 is read as stored and needs no reset.
  EXPECT_EQ(W().GoNum, 0);

  bootBeforeMidnight();
  OpenAndWait();
  EXPECT_EQ(W().GoNum, 20) << "opened on the old day";
  // Midnight now passes with the wheel already open, so Go itself has to notice the new day.
  Seconds(20);
  Btn("LuckyDraw/Sheet/GoBtn")->Click();
  AwaitAd();
  // The old 20 is zeroed first and then this spin is counted. Without the reset the limit would
  // have refused it.
  EXPECT_EQ(W().GoNum, 1) << "Go pressed at 00:00:1x spins as the first of the new day";
  EXPECT_EQ(engine->settings().GetInt("goNum"), 1);
  EXPECT_EQ(Stored("lastDay").substr(0, 10), "2026-12-25") << "or the next Go would zero the count again";
}

TEST_F(Wheel, RollsMapToTheirPrizesAndStopAngles) {
  // The rows hold both ends of each roll range: 1-15, 16-55, 56-75, 76-94, 95-99 and 100. Out of
  // 100 rolls that gives 15, 40, 20, 19, 5 and 1 for the prizes of 5, 10, 20, 30, 50 and 100
  // coins.
  struct Case {
    int roll, coins, lo, hi;
  } cases[] = {{1, 5, 40, 79},    {15, 5, 40, 79},    {16, 10, 100, 139}, {55, 10, 100, 139}, {56, 20, 160, 199}, {75, 20, 160, 199},
               {76, 30, 220, 259}, {94, 30, 220, 259}, {95, 50, 280, 319}, {99, 50, 280, 319}, {100, 100, -20, 19}};
  for (const Case& c : cases) {
    auto p = LuckyDraw::PrizeFor(c.roll);
    EXPECT_EQ(p.coins, c.coins) << c.roll;
    EXPECT_EQ(p.minAngle, c.lo) << c.roll;
    EXPECT_EQ(p.maxAngle, c.hi) << c.roll;
    // The stop angle lies in the sector of the prize on the disc: 100 at 0, 5 at 60 ... 50 at 300.
    const std::vector<int> clockwise = {100, 5, 10, 20, 30, 50};
    // The position in the list times 60 is the middle of the sector. For 10 coins that is 2 * 60 =
    // 120, hence 100 to 139. Sectors are 60 degrees wide, so a stop angle stays at least 10
    // degrees from a border.
    int centre = 60 * int(std::find(clockwise.begin(), clockwise.end(), c.coins) - clockwise.begin());
    EXPECT_EQ(p.minAngle, centre - 20);
    EXPECT_EQ(p.maxAngle, centre + 19);
  }
  BootAt(kNoon);
  rolls = {95, 300};
  // Called directly, which skips the video. The first draw picks the prize, and the second picks
  // the angle within the limits of that prize.
  W().StartTurn();
  // An ASSERT, because the lines below index both draws.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], (std::pair<int, int>{1, 100}));
  EXPECT_EQ(draws[1], (std::pair<int, int>{280, 319}));
  EXPECT_EQ(W().RdNum, 95);
  EXPECT_EQ(W().RewardNum, 50);
  EXPECT_EQ(W().TargetAngels, 300);
}

TEST_F(Wheel, ASpinTurnsShowsTheBannerPaysAfterTheBurstAndCoolsDownFromFiveSeconds) {
  BootAt(kNoon);
  OpenAndWait();
  // 56 is the lowest roll that wins 20 coins, and 170 lies in its sector from 160 to 199.
  rolls = {56, 170};
  ClearTrace();
  Btn("LuckyDraw/Sheet/GoBtn")->Click();
  EXPECT_EQ(Traced("host> com.qv.veltadsdk.MainActivity.startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 1);
  AwaitAd();
  EXPECT_EQ(W().GoNum, 1);
  EXPECT_EQ(engine->settings().GetInt("goNum"), 1) << "stored before the prize is shown";
  // The prize is recorded as pending together with the count, before the wheel has turned, so a
  // run that ends during the turn still owes it.
  EXPECT_EQ(engine->settings().GetInt(LuckyDraw::PendingPrizeStr, 0), 20);
  EXPECT_EQ(Traced("host> com.quorvane.qvstatisticslib.LaunchActivity.updateLuckWheel"), 1);
  EXPECT_FALSE(Active("LuckyDraw/Sheet/GoBtn"));
  EXPECT_FALSE(Btn("LuckyDraw/Sheet/CloseBtn")->interactable);
  Seconds(2.5);
  // The wheel turns backwards by seven full turns, 2520 degrees, and ends at 170 - 2520 = -2350.
  // An out-quadratic ease has covered three quarters at half time, about -1762, which lies between
  // the two limits below.
  float mid = At("LuckyDraw/Sheet/Wheel")->localEulerAngles().z;
  EXPECT_LT(mid, -1500) << "out-quadratic: most of the turn is done by half time";
  EXPECT_GT(mid, 170 - 2520);
  Seconds(2.6);
  EXPECT_FLOAT_EQ(At("LuckyDraw/Sheet/Wheel")->localEulerAngles().z, 170 - 2520);
  EXPECT_TRUE(Active("LuckyDraw/Sheet/RewardPanel"));
  EXPECT_EQ(Text("LuckyDraw/Sheet/RewardPanel/RewardTxt"), "+20");
  EXPECT_EQ(Coins(), 0);
  double toPay = Until([&] { return Coins() == 20; });
  EXPECT_GT(toPay, 1.5) << "banner 0.5 s + 0.3 s, then the burst";
  EXPECT_LT(toPay, 2.5);
  EXPECT_FALSE(engine->settings().Has(LuckyDraw::PendingPrizeStr)) << "paid: no longer pending";
  EXPECT_EQ(engine->settings().GetInt("coins"), 20);
  EXPECT_TRUE(W().IsCD);
  EXPECT_TRUE(Active("LuckyDraw/Sheet/GoBtn"));
  EXPECT_TRUE(Active("LuckyDraw/Sheet/GoBtn/Mask"));
  EXPECT_FALSE(Btn("LuckyDraw/Sheet/GoBtn")->interactable);
  EXPECT_TRUE(Btn("LuckyDraw/Sheet/CloseBtn")->interactable);
  EXPECT_TRUE(W().GoBtnShake.IsPaused());
  // One frame lets the label change from the counter to the seconds before it is sampled.
  Frames(1);
  std::vector<std::string> shown;
  // The 1/60 accounts for the frame just run. The text is noted before IsCD is tested, so the last
  // entry is the counter that returns after the cool-down and the one before it is "0S".
  double cd = 1.0 / 60 + Until([&] {
    std::string t = Text("LuckyDraw/Sheet/GoBtn/GoTxt");
    if (shown.empty() || shown.back() != t) shown.push_back(t);
    return !W().IsCD;
  });
  EXPECT_NEAR(cd, 5.0, 0.1);
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown.front(), "5S");
  EXPECT_EQ(shown[shown.size() - 2], "0S");
  EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt"), "(1/20)");
  EXPECT_FALSE(Active("LuckyDraw/Sheet/GoBtn/Mask"));
  EXPECT_TRUE(Btn("LuckyDraw/Sheet/GoBtn")->interactable);
  EXPECT_FALSE(W().GoBtnShake.IsPaused());
  Seconds(0.5);
  EXPECT_FALSE(Active("LuckyDraw/Sheet/RewardPanel"));
  // The banner has moved away and is put back at its resting place, ready for the next spin.
  EXPECT_EQ(At("LuckyDraw/Sheet/RewardPanel")->localPosition(), (Vec3{0, 0, 0}));
}

TEST_F(Wheel, AnUnfinishedVideoGivesNoSpinAndNoCount) {
  BootAt(kNoon, nullptr, AdMode::Unfinished);
  OpenAndWait();
  Btn("LuckyDraw/Sheet/GoBtn")->Click();
  AwaitAd();
  EXPECT_EQ(Hint(), "Video not finished");
  // Longer than the 5 s turn, so a spin started by mistake would have finished and left a count or
  // coins.
  Seconds(6);
  EXPECT_EQ(W().GoNum, 0);
  EXPECT_EQ(engine->settings().GetInt("goNum"), 0);
  EXPECT_EQ(Coins(), 0);
  // No draw at all means StartTurn was never reached.
  EXPECT_TRUE(draws.empty());
}

TEST_F(Wheel, TheTwentiethSpinIsTheLastAndTheLimitAsksForNoVideo) {
  BootAt(kNoon, [](Engine& e) {
    // The same day as the boot, since otherwise the launch would reset the 19.
    e.settings().SetString("lastDay", "2026-12-24 08:00:00");
    e.settings().SetInt("goNum", 19);
  });
  EXPECT_TRUE(Active("Main/DrawBtn/RedDot"));
  OpenAndWait();
  SpinToCoolDown();
  Until([&] { return !W().IsCD; });
  EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt"), "(20/20)");
  EXPECT_TRUE(Active("Main/DrawBtn/RedDot")) << "a spin does not update the dot until the wheel closes";
  W().ClickClose();
  Seconds(0.8);
  EXPECT_FALSE(Active("Main/DrawBtn/RedDot"));
  EXPECT_TRUE(Logged("20/20"));
  OpenAndWait();
  EXPECT_FALSE(W().GoBtnShake.IsActive()) << "no shake once the day's spins are used";
  ClearTrace();
  Btn("LuckyDraw/Sheet/GoBtn")->Click();
  EXPECT_EQ(Hint(), "There are no more draws today");
  EXPECT_EQ(Traced("host> com.qv.veltadsdk.MainActivity.startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 0);
  EXPECT_EQ(Traced("audio> Click"), 1);
  // The limit is checked again inside StartTurn and not just at the button, so the count stays at
  // 20.
  W().StartTurn();  // a late answer to an earlier request
  EXPECT_EQ(W().GoNum, 20);
  EXPECT_EQ(engine->settings().GetInt("goNum"), 20);
}

TEST_F(Wheel, OpeningDuringACoolDownShowsItAndKeepsGoLocked) {
  BootAt(kNoon);
  OpenAndWait();
  SpinToCoolDown();
  // This wait, the close and the reopening add up to about 2.2 s, which keeps the test inside the
  // 5 s cool-down.
  Seconds(0.5);
  W().ClickClose();
  Seconds(0.8);
  EXPECT_FALSE(Active("LuckyDraw"));
  EXPECT_TRUE(Active("Main"));
  EXPECT_TRUE(W().IsCD) << "the cool-down counts on while the wheel is closed";
  OpenAndWait();
  EXPECT_TRUE(W().IsCD);
  // The seconds display ends in S, while the spin counter ends in a closing bracket.
  EXPECT_EQ(Text("LuckyDraw/Sheet/GoBtn/GoTxt").back(), 'S');
  EXPECT_FALSE(Btn("LuckyDraw/Sheet/GoBtn")->interactable);
  EXPECT_TRUE(Active("LuckyDraw/Sheet/GoBtn/Mask"));
  EXPECT_TRUE(W().GoBtnShake.IsActive()) << "a new shake starts";
  Until([&] { return !W().IsCD; });
  EXPECT_TRUE(Btn("LuckyDraw/Sheet/GoBtn")->interactable);
}

TEST_F(Wheel, ClosingSquashesSlidesAwayAndFadesTheBackdrop) {
  BootAt(kNoon);
  OpenAndWait();
  ClearTrace();
  W().ClickClose();
  W().ClickClose();  // a second tap during the squash
  EXPECT_EQ(Traced("audio> Click"), 1);
  // Samples the middle of the squash, when the button is flatter than normal. At 0.22 s it must
  // have its full scale again.
  Seconds(0.1);
  float y = At("LuckyDraw/Sheet/CloseBtn")->localScale().y;
  EXPECT_LT(y, 1);
  EXPECT_GT(y, 0.85f);
  Seconds(0.12);
  EXPECT_EQ(At("LuckyDraw/Sheet/CloseBtn")->localScale(), (Vec3{1, 1, 1}));
  EXPECT_FALSE(W().GoBtnShake.IsActive()) << "killed with the close";
  // 0.74 s after the tap the window is off and its sheet is back at the origin, while the backdrop
  // is still nearly transparent. Its colour is restored a little later, or the next opening would
  // show it faded.
  Seconds(0.52);
  EXPECT_FALSE(Active("LuckyDraw"));
  EXPECT_TRUE(Active("Main")) << "CloseDraw shows the main menu";
  EXPECT_EQ(At("LuckyDraw/Sheet")->localPosition(), (Vec3{0, 0, 0})) << "back where it rests";
  EXPECT_LT(At("LuckyDraw")->entity().GetComponent<Image>()->color.a, 0.2f);
  Seconds(0.2);
  EXPECT_EQ(At("LuckyDraw")->entity().GetComponent<Image>()->color, (Color{1, 1, 1, 1}));
}

TEST_F(Wheel, APrizePendingFromARunKilledDuringTheTurnIsPaidOnce) {
  BootAt(kNoon);
  OpenAndWait();
  // 100 wins the top prize, whose sector runs from -20 to 19, so 0 is a valid stop angle.
  rolls = {100, 0};
  Btn("LuckyDraw/Sheet/GoBtn")->Click();
  AwaitAd();
  Seconds(2);
  // The process ends mid-turn: nothing after this point of the old run executes.
  capture.reset();
  // With the engine gone no tween of the old run can pay. What remains of the prize is the pending
  // value in the settings.
  engine.reset();
  // The next run starts later the same day (an injected date: a run on another day resets the count).
  auto sameDay = [](Engine& e) { e.localClock().Set(*DateTime::Parse("2026-12-24 12:05:00")); };
  Boot(sameDay, AdMode::Watched, false);
  // The payment happens during the launch, without the wheel being opened.
  EXPECT_EQ(Coins(), 100);
  EXPECT_EQ(engine->settings().GetInt("coins"), 100);
  EXPECT_EQ(engine->settings().GetInt("goNum"), 1) << "the spin stays counted";
  EXPECT_FALSE(engine->settings().Has(LuckyDraw::PendingPrizeStr));
  EXPECT_EQ(Count("LuckyDraw: paying the prize of an unfinished spin: +100"), 1);
  // A third launch shows that paying removed the pending value, since a second payment would give
  // 200.
  Boot(sameDay, AdMode::Watched, false);
  EXPECT_EQ(Coins(), 100) << "paid once";
}

TEST_F(Wheel, APendingValueThatIsNoPrizeIsDropped) {
  // The stored number must match one of the wheel's prizes to be paid, so an arbitrary value in
  // the settings cannot turn into coins.
  BootAt(kNoon, [](Engine& e) { e.settings().SetInt(LuckyDraw::PendingPrizeStr, 1000000); });
  EXPECT_EQ(Coins(), 0);
  EXPECT_FALSE(engine->settings().Has(LuckyDraw::PendingPrizeStr));
  EXPECT_TRUE(Logged("LuckyDraw: dropped a pending prize that is no prize of the wheel: 1000000"));
}

TEST_F(Wheel, TheButtonIconTurnsOneDegreeAFrame) {
  BootAt(kNoon);
  // The icon may have turned during the boot, so the angle is measured against this reading. It
  // turns towards negative z.
  float before = At("Main/DrawBtn/Icon")->localEulerAngles().z;
  Frames(30);
  EXPECT_NEAR(At("Main/DrawBtn/Icon")->localEulerAngles().z, before - 30, 1e-3);
}

TEST_F(Wheel, ClosingDuringTheOpeningSlideEndsClosedWithoutAShake) {
  BootAt(kNoon);
  W().ClickOpen();
  // A third of the 0.3 s slide has passed, so opening and closing overlap.
  Seconds(0.1);
  W().ClickClose();
  // Long enough for both animations to end. A leftover opening tween would show Go or start the
  // shake after the close.
  Seconds(1.5);
  EXPECT_FALSE(Active("LuckyDraw"));
  EXPECT_TRUE(Active("Main"));
  EXPECT_EQ(At("LuckyDraw/Sheet")->localPosition(), (Vec3{0, 0, 0}));
  EXPECT_FALSE(W().GoBtnShake.IsActive());
  // Opening again shows that the interrupted slide left no offset and no blocked state behind.
  OpenAndWait();
  EXPECT_FLOAT_EQ(At("LuckyDraw/Sheet")->localPosition().x, 0);
  EXPECT_TRUE(W().GoBtnShake.IsActive());
}
