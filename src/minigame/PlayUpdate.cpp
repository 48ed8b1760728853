#include "minigame/PlayUpdate.h"

#include "minigame/MiniGameController.h"
#include "platform/core/Engine.h"
#include "platform/ui/EventSystem.h"

namespace mg {

void PlayUpdate::OnUpdate() {
  if (!engine().input().GetPointerDown()) return;
  if (MiniGameController::ShowWin) return;
  if (engine().events().IsPointerOverUI()) return;  // a tap on a button is not a throw
  MiniGameController* c = MiniGameController::Instance.Get();
  if (!c) return;
  engine().log().Info("no ui");
  c->CallLuaFunction("Pipsling.DartShoot");
  c->PlayAudio("DartShoot");
}

}  // namespace mg
