#include "match/WinWnd.h"

#include "economy/TipsManager.h"
#include "minigame/MiniGameController.h"
#include "platform/core/Engine.h"
#include "platform/tween/TweenManager.h"

namespace mg {

void WinWnd::Show(int reward) {
  MiniGameController::ShowWin = true;
  entity().SetActive(true);
  Transform* move = MoveTrans.Get();
  if (!move) throw std::runtime_error("WinWnd.Show: MoveTrans is not set");
  slide_.Kill();  // a slide-out still running would switch the window off under the new reward
  if (arrive_) {   // a reward still sliding in is counted and credited before the new one
    auto arrive = std::move(arrive_);
    arrive_ = nullptr;
    arrive();
  }
  Ref<WinWnd> self(this);
  arrive_ = [self, reward] {
    if (WinWnd* w = self.Get()) w->Arrived(reward);
  };
  slide_ = engine().tweens().MoveLocalX(*move, 0, 0.6f).OnComplete([self] {
    WinWnd* w = self.Get();
    if (!w || !w->arrive_) return;
    auto arrive = std::move(w->arrive_);
    w->arrive_ = nullptr;
    arrive();
  });
}

void WinWnd::Arrived(int reward) {
  if (TextLabel* t = RewardTxt.Get()) engine().tweens().Counter(*t, 0, reward, 0.5f);
  if (TipsManager* tips = TipsManager::Instance.Get())
    tips->StartPlay(tips->entity(), 2, reward, [reward] {
      if (MiniGameController* c = MiniGameController::Instance.Get()) c->RefreshCoins(reward);
      if (TipsManager* t = TipsManager::Instance.Get()) t->IsShowInsert();
    });
  // Shown only while the window stays open: a Hide during the slide-in already hid it.
  if (Button* ok = OkBtn.Get()) ok->entity().SetActive(MiniGameController::ShowWin);
}

void WinWnd::Hide() {
  MiniGameController::ShowWin = false;
  if (Button* ok = OkBtn.Get()) ok->entity().SetActive(false);
  slide_.Kill();
  // Closed during its slide-in: the reward is still counted and credited.
  if (arrive_) {
    auto arrive = std::move(arrive_);
    arrive_ = nullptr;
    arrive();
  }
  if (Transform* move = MoveTrans.Get()) {
    Ref<WinWnd> self(this);
    slide_ = engine().tweens().MoveLocalX(*move, -float(engine().screenWidth()), 0.5f).OnComplete([self] {
      if (WinWnd* w = self.Get()) {
        if (TextLabel* t = w->RewardTxt.Get()) t->SetText("0");
        w->entity().SetActive(false);
      }
    });
  }
  if (MiniGameController* c = MiniGameController::Instance.Get()) c->PlayAudio("Click");
}

}  // namespace mg
