#pragma once
#include "platform/core/Component.h"
#include "platform/core/Transform.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"

namespace mg {

// The level-reward window: slides in, counts the reward, bursts coins, credits them.
class WinWnd : public Component {
 public:
  Ref<Transform> MoveTrans;
  Ref<TextLabel> RewardTxt;
  Ref<Button> OkBtn;

  void Show(int reward);
  void Hide();

 private:
  // What the slide-in's completion does: count, burst, credit, OK button.
  void Arrived(int reward);
  // The slide running now; a new Show or Hide takes over from it, so the window always ends in
  // the state of the last call.
  Tween slide_;
  std::function<void()> arrive_;  // the pending arrival of a slide-in
};

}  // namespace mg
