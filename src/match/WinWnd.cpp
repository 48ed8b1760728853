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
  Ref<WinWnd> self(this);
  engine().tweens().MoveLocalX(*move, 0, 0.6f).OnComplete([self, reward] {
    WinWnd* w = self.Get();
    if (!w) return;
    if (TextLabel* t = w->RewardTxt.Get()) w->engine().tweens().Counter(*t, 0, reward, 0.5f);
    if (TipsManager* tips = TipsManager::Instance.Get())
      tips->StartPlay(tips->entity(), 2, reward, [reward] {
        if (MiniGameController* c = MiniGameController::Instance.Get()) c->RefreshCoins(reward);
        if (TipsManager* t = TipsManager::Instance.Get()) t->IsShowInsert();
      });
    if (Button* ok = w->OkBtn.Get()) ok->entity().SetActive(true);
  });
}

void WinWnd::Hide() {
  MiniGameController::ShowWin = false;
  if (Button* ok = OkBtn.Get()) ok->entity().SetActive(false);
  if (Transform* move = MoveTrans.Get()) {
    Ref<WinWnd> self(this);
    engine().tweens().MoveLocalX(*move, -float(engine().screenWidth()), 0.5f).OnComplete([self] {
      if (WinWnd* w = self.Get()) {
        if (TextLabel* t = w->RewardTxt.Get()) t->SetText("0");
        w->entity().SetActive(false);
      }
    });
  }
  if (MiniGameController* c = MiniGameController::Instance.Get()) c->PlayAudio("Click");
}

}  // namespace mg
