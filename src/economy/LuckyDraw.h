#pragma once
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/DateTime.h"
#include "platform/core/Entity.h"
#include "platform/core/Math.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"

namespace mg {

// The lucky-draw wheel: up to 20 coin prizes a day, each paid for with a watched rewarded
// video. A spin draws a prize, turns the disc onto its sector, shows the banner, plays the coin
// burst, credits the coins and locks the Go button for a short cool-down.
class LuckyDraw : public Component {
 public:
  static Ref<LuckyDraw> Instance;

  Ref<Entity> LuckyDrawPanel;
  Ref<Entity> LuckyDrawMove;
  Ref<Entity> TurnTable;
  Ref<Entity> LuckyBtnIcon;
  Ref<Entity> RewardPanel;
  Ref<TextLabel> RewardTxt;
  Ref<Entity> MoneyPanel;
  Ref<Entity> RedDot;
  Ref<Entity> GoBtnMask;
  Ref<TextLabel> GoTxt;
  Ref<Button> GoButton;
  Ref<Button> CloseButton;
  Ref<Button> LuckyButton;

  static constexpr int LimitGoNum = 20;
  static constexpr const char* SignDataStr = "lastDay";
  static constexpr const char* GoNumStr = "goNum";
  // The prize of a spin whose coins are not credited yet; cleared when they are.
  static constexpr const char* PendingPrizeStr = "luckyPendingPrize";

  int RdNum = 0;
  int GoNum = 0;
  int RewardNum = 0;
  int RewardType = 2;
  int TargetAngels = 0;
  Vec3 StartPos{};
  float CDtime = 0;
  bool IsCD = false;
  DateTime Today;
  DateTime LastDay;
  Tween GoBtnShake;

  void ClickOpen();
  void ClickGo();
  void ClickClose();
  void StartTurn();
  void FinshTurn();
  void Reward();
  void EnterCD();
  void EndCD();
  void SetRedPoint(int goNum);
  bool IsReset() const;

  // The prize of a roll from 1 to 100: coins and the range of stop angles, in degrees.
  struct Prize {
    int coins, minAngle, maxAngle;
  };
  static Prize PrizeFor(int roll);
  static std::string Counter(int goNum);

  // Uniform whole number from lo to hi inclusive, from the engine's random source; tests replace
  // it to fix the draws.
  std::function<int(int lo, int hi)> randomInt;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;

 private:
  int Draw(int lo, int hi);
  void KillShake();
  void PayPendingPrize();
  bool ResetOnNewDay();
  bool turning_ = false;  // from StartTurn until the coins are credited
  bool closing_ = false;
  Vec3 goRestPos_{}, goRestScale_{1, 1, 1};
};

}  // namespace mg
