#pragma once
#include <map>
#include <memory>
#include <vector>

#include "economy/DartLockData.h"
#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

struct Sprite;

// The dart shop on the shop panel: a grid of skins bought with coins, a preview with its price,
// the free-coins video and the not-enough-coins panel. The lock state of every skin is one JSON
// record under "ShopInfo"; the selected skin is "lastSelectDart".
class ShopManager : public Component {
 public:
  Ref<TextLabel> priceText;
  Ref<Image> DartShow;
  std::shared_ptr<Sprite> selectSprite, unSelectSprite;
  Ref<Button> CloseBtn;
  Ref<Button> BuyDartBtn;
  Ref<Button> FreeCoinsBtn;
  Ref<Button> ChildBtn_OK;
  Ref<Button> ChildBtn_FreeCoins;
  Ref<Entity> DartContentPanel;
  Ref<Entity> NotEnoughCoinsPanel;
  std::vector<int> DartPrice;
  std::vector<Ref<Entity>> DartItemTransList;
  std::map<int, DartLockData> DartLockDic;
  static constexpr const char* SaveShopInfoPath = "ShopInfo";
  static constexpr const char* ResDartSpritePath = "Sprites/Dart/";
  static constexpr int kStartingCoins = 100;
  static constexpr int kFreeCoins = 100;
  int curSelectDart = 0;

  int LastSelectDart() const { return lastSelectDart; }
  void SetLastSelectDart(int value);

  void OnSelect(int index);
  void BuyDart();
  void AddFreeCoins();
  void RefreshShopPanel();

  // The prices of the six skins, by index.
  static std::vector<int> Prices();
  // The stored "lastSelectDart" when it names an owned skin of the stored record, else 0: what
  // the game is handed at start-up, before the shop was ever opened.
  static int StoredSelection(Engine& engine);

 protected:
  void OnCreate() override;
  void OnEnable() override;

 private:
  bool Owned(int index) const;
  Transform* ItemChild(int index, const char* path) const;
  void ShowLockMarkers(int index);
  void SetBackground(int index, const std::shared_ptr<Sprite>& sprite);
  bool created_ = false;
  int lastSelectDart = 0;
};

}  // namespace mg
