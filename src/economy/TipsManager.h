#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/core/Math.h"
#include "platform/core/Routine.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

// Hints, coin bursts, a counting label and the interstitial countdown.
class TipsManager : public Component {
 public:
  static Ref<TipsManager> Instance;

  Ref<Entity> TipsPanel;
  Ref<TextLabel> TipsTxt;
  Ref<TextLabel> CoinsTxt;
  bool onShow = false;
  int WillShowInsert = -1;
  int maxCount = 18;
  float range = 0;
  float timeToBoom = 0.3f;
  float timeToStop = 0.3f;
  float timeToCollect = 0.3f;
  Ref<Entity> diaTargetTrans;
  Ref<Entity> coinTargetTrans;
  Ref<Image> diaTemplate;
  Ref<Image> coinTemplate;
  Ref<Entity> parentOfCurrency;
  float SizeNum = 1;
  // Callbacks of the requests the running burst serves, in request order: a request made while
  // a burst runs starts none, but its callback (a credit of coins) still runs at the end.
  std::vector<std::function<void()>> finshCallback;

  Vec3 startPos() const { return _startPos; }
  void SetStartPos(Vec3 p) { _startPos = p; }
  bool isPlaying() const { return ani.Valid() && !ani.Done(); }

  void ShowHint(const std::string& tips, float delay);
  void HideHint();
  void ShowCoin(TextLabel* coinText, int coinValue, int changeCount, float spaceTime);
  void StartPlay(Entity& StartPos, int moneyType, int count, std::function<void()> callback);
  void BoombToCollectCurrency(int count, Vec3 to, int type);
  Entity* CreateCurrencyObj(int type);
  void CreateParent();
  void IsShowInsert();

  // Draws 2 or 3 (even odds); tests replace it to fix the countdown.
  std::function<int()> drawGap;

 protected:
  void OnCreate() override;

 private:
  Routine ShowCoinAni(Ref<TextLabel> coinText, int coinValue, int changeCount, float spaceTime);
  Routine PlayerAttack(int type, int Count, std::function<void()> action);
  Routine _BoombToCollectCurrency(int count, Vec3 to, int type);
  Routine ExporeOut(std::vector<Ref<Entity>> currencyObj);
  Routine FlyToPos(std::vector<Ref<Entity>> currencyObj, Vec3 to);
  int DrawGap();

  Vec3 _startPos{};
  RoutineHandle ani;
};

}  // namespace mg
