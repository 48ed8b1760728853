/*
 * Runs a daily-limited prize wheel from the button tap to the coin credit. ClickGo asks for a
 * rewarded video, whose answer calls StartTurn; that draws and stores the prize, and tween
 * callbacks then lead through FinshTurn and Reward into a cool-down counted by OnUpdate. The spin
 * count, the last day and an unpaid prize live in the settings store, so a spin cut off by the end
 * of a run can be settled at a later start. Delayed callbacks hold a Ref and stop when it yields
 * null.
 */
#include "economy/LuckyDraw.h"

#include <cmath>

#include "economy/AudioSys.h"
#include "economy/MenuObjects.h"
#include "economy/TipsManager.h"
#include "economy/UIManager.h"
#include "minigame/Constant.h"
#include "minigame/MiniGameController.h"
#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/ui/Image.h"
#include "sdk/NewAdsManager.h"

namespace mg {

Ref<LuckyDraw> LuckyDraw::Instance;

using menu::Interactable;
using menu::Show;

namespace {
// The amounts must match the coins in PrizeFor. PayPendingPrize drops a stored prize that is not
// in this list, so a new prize has to be added in both places.
bool IsPrize(int coins) {
  for (int c : {5, 10, 20, 30, 50, 100})
    if (coins == c) return true;
  return false;
}
}  // namespace

// The limits are cumulative: of the rolls 1 to 100, 15 give 5 coins, 40 give 10, 20 give 20, 19
// give 30, 5 give 50 and one gives 100. A roll of 56 fails the second test, passes the third and
// wins 20. The angle ranges start 60 degrees apart and cover 40 whole degrees each, which leaves a
// gap between neighbouring prizes.
LuckyDraw::Prize LuckyDraw::PrizeFor(int roll) {
  if (roll <= 15) return {5, 40, 79};
  if (roll <= 55) return {10, 100, 139};
  if (roll <= 75) return {20, 160, 199};
  if (roll <= 94) return {30, 220, 259};
  if (roll <= 99) return {50, 280, 319};
  return {100, -20, 19};
}

// Appends rather than "literal" + std::string&&, which GCC 12 misreads as an overlapping copy.
std::string LuckyDraw::Counter(int goNum) {
  std::string text = "(";
  text.append(std::to_string(goNum)).append("/").append(std::to_string(LimitGoNum)).append(")");
  return text;
}

// A set randomInt replaces the engine's source completely. It must include both bounds, since only
// a roll of exactly 100 reaches the last prize.
int LuckyDraw::Draw(int lo, int hi) {
  if (randomInt) return randomInt(lo, hi);
  return int(engine().random().RangeInclusive(lo, hi));
}

void LuckyDraw::OnCreate() {
  // Only an empty Instance is filled, so a second wheel does not displace the first.
  if (!Instance) Instance = this;
  Engine& e = engine();
  SettingsStore& store = e.settings();
  Today = e.localClock().Now();
  // A missing date reads as the earliest date-time, which IsReset takes for an older day, so a
  // first run starts with a count of 0.
  std::string stored = store.GetString(SignDataStr, DateTime::Min().ToString());
  if (auto parsed = DateTime::Parse(stored)) {
    LastDay = *parsed;
  } else {
    e.log().Warning("lastDay '" + stored + "' is no date-time; read as " + DateTime::Min().ToString());
    LastDay = DateTime::Min();
  }
  // Needs Today and LastDay from above and must come before the count is read; otherwise
  // yesterday's 20 spins would be loaded as today's.
  if (IsReset()) store.SetInt(GoNumStr, 0);
  GoNum = store.GetInt(GoNumStr, 0);
  if (GoNum < 0) {
    // An edited store must not buy extra spins.
    e.log().Warning("goNum " + std::to_string(GoNum) + " is below 0; read as 0");
    GoNum = 0;
    store.SetInt(GoNumStr, 0);
  }
  if (TextLabel* t = GoTxt.Get()) t->SetText(Counter(GoNum));
  SetRedPoint(GoNum);
  Ref<LuckyDraw> self(this);
  auto wire = [self](const Ref<Button>& b, void (LuckyDraw::*fn)()) {
    if (Button* x = b.Get()) x->AddListener([self, fn] {
        if (LuckyDraw* d = self.Get()) (d->*fn)();
      });
  };
  wire(LuckyButton, &LuckyDraw::ClickOpen);
  wire(GoButton, &LuckyDraw::ClickGo);
  wire(CloseButton, &LuckyDraw::ClickClose);
  // StartPos is read from the panel's first child but used as the resting place of LuckyDrawMove,
  // so the two must share a rest position for the slide to end in the right place.
  if (Entity* panel = LuckyDrawPanel.Get())
    if (Transform* sheet = panel->transform().GetChild(0)) StartPos = sheet->localPosition();
  if (Button* go = GoButton.Get()) {
    // Taken before any tween has moved or scaled the button; KillShake and ClickOpen bring it back
    // to these values.
    goRestPos_ = go->transform().localPosition();
    goRestScale_ = go->transform().localScale();
  }
}

void LuckyDraw::OnStart() { PayPendingPrize(); }

// A spin is stored before its prize is paid; a prize still pending here was watched for in a
// run that ended during the turn.
void LuckyDraw::PayPendingPrize() {
  SettingsStore& store = engine().settings();
  if (!store.Has(PendingPrizeStr)) return;
  int prize = store.GetInt(PendingPrizeStr, 0);
  MiniGameController* c = MiniGameController::Instance.Get();
  if (!IsPrize(prize)) {
    engine().log().Warning("LuckyDraw: dropped a pending prize that is no prize of the wheel: " +
                           store.GetString(PendingPrizeStr, std::to_string(prize)));
    // Removed at once, so the same unusable value is not met again at the next start.
    store.Delete(PendingPrizeStr);
    return;
  }
  if (!c) return;  // stays pending until a scene with the coin balance runs
  engine().log().Info("LuckyDraw: paying the prize of an unfinished spin: +" + std::to_string(prize));
  SettingsStore::Transaction batch(store);
  // Credit and deletion share one transaction, so a run that ends between them cannot leave the
  // prize both paid and still pending.
  c->RefreshCoins(prize);
  store.Delete(PendingPrizeStr);
  batch.Commit();
}

// The scene may live across midnight: the day test runs again when the wheel opens and when Go
// is pressed, before "lastDay" is rewritten, so yesterday's spins never block the new day.
bool LuckyDraw::ResetOnNewDay() {
  Today = engine().localClock().Now();
  if (!IsReset()) return false;
  GoNum = 0;
  engine().settings().SetInt(GoNumStr, 0);
  // During the cool-down the label shows the seconds left; EndCD writes the new counter
  // afterwards.
  if (!IsCD)
    if (TextLabel* t = GoTxt.Get()) t->SetText(Counter(GoNum));
  SetRedPoint(GoNum);
  return true;
}

// True only when LastDay lies on an earlier calendar day: 23:59 against 00:01 the next day gives
// true, 08:00 against 23:00 of one day gives false. If the clock was set back and LastDay lies
// ahead of Today, the result is false and the count is kept.
bool LuckyDraw::IsReset() const {
  if (LastDay.SameDay(Today)) return false;
  return LastDay < Today;
}

void LuckyDraw::SetRedPoint(int goNum) {
  engine().log().Info(std::to_string(goNum) + "/" + std::to_string(LimitGoNum));
  Show(RedDot, goNum < LimitGoNum);
}

void LuckyDraw::OnUpdate() {
  if (Entity* icon = LuckyBtnIcon.Get()) {
    Transform& t = icon->transform();
    Vec3 r = t.localEulerAngles();
    // One degree per update, whatever the frame time; fmod keeps the angle from growing without
    // bound.
    r.z = std::fmod(r.z - 1.f, 360.f);
    t.SetLocalEulerAngles(r);
  }
  if (IsCD) {
    // EnterCD sets 6 and the countdown ends below 1, so the lock lasts about five seconds. The
    // label cuts off the fraction: 5.98 shows as 5S. The update that falls below 1 shows 0S, and
    // the next one calls EndCD.
    if (CDtime >= 1) {
      CDtime -= float(engine().time().deltaTime);
      if (TextLabel* t = GoTxt.Get()) t->SetText(std::to_string(int(CDtime)) + "S");
    } else {
      EndCD();
    }
  }
}

void LuckyDraw::KillShake() {
  if (!GoBtnShake.IsActive()) return;
  GoBtnShake.Kill();
  // A shake killed midway would leave the button off its place for the next one.
  if (Button* go = GoButton.Get()) go->transform().SetLocalPosition(goRestPos_);
}

void LuckyDraw::ClickOpen() {
  AudioSys::PlayClick();
  ResetOnNewDay();
  // Must follow ResetOnNewDay, which compares the old LastDay with Today; the other order would
  // hide the day change from it.
  LastDay = Today;
  engine().settings().SetString(SignDataStr, LastDay.ToString());
  closing_ = false;
  Show(LuckyDrawPanel, true);
  Show(GoButton, false);
  if (TextLabel* t = GoTxt.Get()) t->SetText(Counter(GoNum));
  Ref<LuckyDraw> self(this);
  if (Entity* move = LuckyDrawMove.Get()) {
    Transform& mt = move->transform();
    Vec3 p = mt.localPosition();
    // The sheet starts one screen width to the right. The Go button stays hidden until the slide
    // has ended, then grows from nothing to its rest scale, and only after that may it shake.
    p.x = float(Constant::ScreenWidth(engine()));
    mt.SetLocalPosition(p);
    engine().tweens().MoveLocalX(mt, StartPos.x, 0.3f).OnComplete([self] {
      LuckyDraw* d = self.Get();
      Button* go = d ? d->GoButton.Get() : nullptr;
      if (!go) return;
      go->entity().SetActive(true);
      Transform& gt = go->transform();
      gt.SetLocalScale({0, 0, 0});
      d->engine().tweens().Scale(gt, d->goRestScale_, 0.5f).OnComplete([self] {
        LuckyDraw* dd = self.Get();
        // Closed again before the Go button was in: no shake behind a hidden panel.
        if (!dd || dd->closing_ || !dd->LuckyDrawPanel || !dd->LuckyDrawPanel->activeSelf()) return;
        // A shake left from an earlier opening is ended first, which also puts the button back in
        // place; otherwise its handle would be overwritten and nothing could stop it.
        dd->KillShake();
        dd->GoBtnShake = Tween();
        if (dd->GoNum >= LimitGoNum) return;
        Button* g = dd->GoButton.Get();
        if (!g) return;
        ShakeOptions o;
        o.strength = {0, -20, 0};
        o.vibrato = 10;
        o.randomness = 90;
        o.snapping = false;
        o.fadeOut = true;
        dd->GoBtnShake = dd->engine().tweens().ShakePosition(g->transform(), 1.f, o).SetLoops(-1);
        // EndCD resumes the shake, so one created during the cool-down has to wait paused.
        if (dd->IsCD) dd->GoBtnShake.Pause();
      });
    });
  }
  Show(MoneyPanel, true);
}

void LuckyDraw::ClickGo() {
  AudioSys::PlayClick();
  if (ResetOnNewDay()) {
    // The count is today's from here on: the next Go must not zero it again.
    LastDay = Today;
    engine().settings().SetString(SignDataStr, LastDay.ToString());
  }
  // Checked before the video is requested, so nobody watches one without a spin left. StartTurn
  // checks again because the answer arrives later.
  if (GoNum >= LimitGoNum) {
    if (TipsManager* tips = TipsManager::Instance.Get()) tips->ShowHint("There are no more draws today", 1);
    return;
  }
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  if (!ads) throw std::runtime_error("LuckyDraw: no NewAdsManager in the loaded scenes");
  Ref<LuckyDraw> self(this);
  ads->ShowRewardAd([self] {
    if (LuckyDraw* d = self.Get()) d->StartTurn();
  });
}

void LuckyDraw::StartTurn() {
  // A second answer for one request, or one arriving while a spin runs, starts nothing.
  if (turning_) {
    engine().log().Warning("LuckyDraw: a spin is already running; the extra reward is ignored");
    return;
  }
  if (GoNum >= LimitGoNum) {
    if (TipsManager* tips = TipsManager::Instance.Get()) tips->ShowHint("There are no more draws today", 1);
    return;
  }
  Entity* table = TurnTable.Get();
  if (table) table->transform().SetLocalEulerAngles({0, 0, 0});
  // The roll fixes the prize, and a second draw only picks where in that prize's range the disc
  // stops. A roll of 60 gives 20 coins and a stop angle from 160 to 199.
  RdNum = Draw(1, 100);
  Prize prize = PrizeFor(RdNum);
  RewardNum = prize.coins;
  TargetAngels = Draw(prize.minAngle, prize.maxAngle);
  RewardType = 2;
  GoNum += 1;
  {
    SettingsStore& store = engine().settings();
    SettingsStore::Transaction batch(store);
    // Count and prize are stored before the disc moves. If the run ends during the turn, the spin
    // stays used up and PayPendingPrize can still pay it.
    store.SetInt(GoNumStr, GoNum);
    store.SetInt(PendingPrizeStr, RewardNum);
    batch.Commit();
  }
  turning_ = true;
  Show(GoButton, false);
  Interactable(CloseButton, false);
  Ref<LuckyDraw> self(this);
  if (table) {
    // 2520 is seven full turns, so subtracting it changes the travel but not the resting angle: a
    // target of 170 becomes -2350, which points the same way as 170.
    engine()
        .tweens()
        .RotateLocal(table->transform(), {0, 0, float(TargetAngels - 2520)}, 5.f)
        .SetEase(Ease::OutQuad)
        .OnComplete([self] {
          if (LuckyDraw* d = self.Get()) d->FinshTurn();
        });
  } else {
    // Without a disc, an empty tween of the same five seconds keeps the banner and the payment at
    // their usual time.
    engine().tweens().Value(0, 0, 5.f, nullptr, this).OnComplete([self] {
      if (LuckyDraw* d = self.Get()) d->FinshTurn();
    });
  }
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  if (!ads) throw std::runtime_error("LuckyDraw: no NewAdsManager in the loaded scenes");
  auto sdk = ads->QuorvaneSdk();
  engine().host().Call(*sdk, NewAdsManager::updateLuckWheel, {});
}

// Brings the banner in from one screen width to the right to its current local position, holds it
// for 0.3 seconds and then calls Reward. Without a banner Reward follows at once.
void LuckyDraw::FinshTurn() {
  Entity* banner = RewardPanel.Get();
  if (!banner) return Reward();
  if (TextLabel* t = RewardTxt.Get()) t->SetText(std::string("+").append(std::to_string(RewardNum)));
  banner->SetActive(true);
  Transform& bt = banner->transform();
  Vec3 rest = bt.localPosition();
  bt.SetLocalPosition({float(Constant::ScreenWidth(engine())), rest.y, rest.z});
  Ref<LuckyDraw> self(this);
  engine().tweens().MoveLocalX(bt, rest.x, 0.5f).OnComplete([self] {
    LuckyDraw* d = self.Get();
    if (!d) return;
    d->engine().tweens().Value(0, 0, 0.3f, nullptr, d).OnComplete([self] {
      if (LuckyDraw* dd = self.Get()) dd->Reward();
    });
  });
}

// The final steps sit in done, which is handed to StartPlay as its callback, or run directly when
// there is no TipsManager. Until done runs, turning_ stays true and StartTurn refuses another
// spin.
void LuckyDraw::Reward() {
  Ref<LuckyDraw> self(this);
  auto done = [self] {
    LuckyDraw* d = self.Get();
    if (!d) return;
    SettingsStore& store = d->engine().settings();
    {
      // The coins and the end of the pending prize are one commit: paid once, never twice.
      SettingsStore::Transaction batch(store);
      if (MiniGameController* c = MiniGameController::Instance.Get()) c->RefreshCoins(d->RewardNum);
      store.Delete(PendingPrizeStr);
      batch.Commit();
    }
    d->turning_ = false;
    // The cool-down starts before the button is shown again, so Go comes back visible but masked
    // and not clickable until EndCD releases it.
    d->EnterCD();
    Interactable(d->GoButton, false);
    Show(d->GoBtnMask, true);
    Interactable(d->CloseButton, true);
    Show(d->GoButton, true);
    if (Entity* banner = d->RewardPanel.Get()) {
      Ref<Entity> b(banner);
      d->engine().tweens().MoveLocalX(banner->transform(), float(Constant::ScreenWidth(d->engine())), 0.3f).OnComplete([b] {
        if (Entity* x = b.Get()) {
          x->transform().SetLocalPosition({0, 0, 0});
          x->SetActive(false);
        }
      });
    }
  };
  TipsManager* tips = TipsManager::Instance.Get();
  if (!tips) return done();
  tips->StartPlay(tips->entity(), RewardType, RewardNum, done);
}

// The shake is paused and not killed, so that EndCD can resume the same tween.
void LuckyDraw::EnterCD() {
  if (GoBtnShake.IsActive()) GoBtnShake.Pause();
  IsCD = true;
  CDtime = 6;
}

void LuckyDraw::EndCD() {
  IsCD = false;
  if (TextLabel* t = GoTxt.Get()) t->SetText(Counter(GoNum));
  Show(GoBtnMask, false);
  Interactable(GoButton, true);
  if (GoBtnShake.IsActive()) GoBtnShake.Resume();
}

// closing_ is set only once the close button is found, because the callback of that button's tween
// leads to the code that clears it. Set earlier, it would stay true when the button is missing,
// and later taps would be ignored until ClickOpen.
void LuckyDraw::ClickClose() {
  if (closing_) return;  // a second tap during the squash
  AudioSys::PlayClick();
  Button* close = CloseButton.Get();
  if (!close) return;
  closing_ = true;
  Ref<LuckyDraw> self(this);
  engine().tweens().ScaleY(close->transform(), 0.85f, 0.2f).OnComplete([self] {
    LuckyDraw* d = self.Get();
    if (!d) return;
    if (Button* c = d->CloseButton.Get()) c->transform().SetLocalScale({1, 1, 1});
    d->SetRedPoint(d->engine().settings().GetInt(GoNumStr, 0));
    Entity* move = d->LuckyDrawMove.Get();
    if (move) {
      d->engine().tweens().Kill(&move->transform());  // an opening slide still running
      d->engine().tweens().MoveLocalX(move->transform(), float(-Constant::ScreenWidth(d->engine())), 0.5f).OnComplete([self] {
        LuckyDraw* dd = self.Get();
        if (!dd) return;
        if (UIManager* ui = UIManager::Instance.Get()) ui->CloseDraw();
        if (Entity* m = dd->LuckyDrawMove.Get()) m->transform().SetLocalPosition(dd->StartPos);
        Show(dd->LuckyDrawPanel, false);
        dd->closing_ = false;
      });
      if (Transform* parent = move->transform().parent())
        if (Image* backdrop = parent->entity().GetComponent<Image>()) {
          Ref<Image> bd(backdrop);
          d->engine().tweens().Fade(*backdrop, 0, 0.6f).OnComplete([bd] {
            // The fade ends with alpha 0; opaque white makes the backdrop visible again for the
            // next opening.
            if (Image* x = bd.Get()) x->color = Color{1, 1, 1, 1};
          });
        }
    }
    d->KillShake();
    d->GoBtnShake = Tween();
    Show(d->MoneyPanel, false);
    // With no sheet to slide there is no later callback, so the panel is closed and closing_
    // cleared here.
    if (!move) {
      if (UIManager* ui = UIManager::Instance.Get()) ui->CloseDraw();
      Show(d->LuckyDrawPanel, false);
      d->closing_ = false;
    }
  });
}

}  // namespace mg
