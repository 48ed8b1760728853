#pragma once
#include "platform/core/Component.h"
#include "platform/core/Transform.h"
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
};

}  // namespace mg
