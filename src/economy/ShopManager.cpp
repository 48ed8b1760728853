/*
 * Keeps the skins' lock state, prices and selection in step between the settings store, the shop
 * panel and the running game. OnCreate loads or creates the lock record, fills the item list and
 * connects the buttons; after that OnSelect and BuyDart do the work, and RefreshShopPanel redraws
 * the panel whenever it is enabled. Two indexes matter: lastSelectDart is the skin in use,
 * curSelectDart the locked skin last tapped, which is the one BuyDart buys. Indexes start at 0,
 * while sprite numbers start at 1.
 */
#include "economy/ShopManager.h"

#include "economy/AudioSys.h"
#include "economy/MenuObjects.h"
#include "economy/TipsManager.h"
#include "economy/UIManager.h"
#include "minigame/MiniGameController.h"
#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/tween/TweenManager.h"
#include "sdk/NewAdsManager.h"

namespace mg {

using menu::Show;

// The length of this list is also the number of skins: StoredSelection uses it as the count, and
// OnCreate cuts surplus panel items to it.
std::vector<int> ShopManager::Prices() { return {0, 1000, 1000, 1000, 1000, 1000}; }

// Static and independent of the panel, so it works before a shop exists. Index 0 returns early
// without reading the record. With six prices, a stored 7 fails the range test and gives 0 with a
// warning.
int ShopManager::StoredSelection(Engine& engine) {
  SettingsStore& s = engine.settings();
  int stored = s.GetInt("lastSelectDart", 0);
  int count = int(Prices().size());
  if (stored == 0) return 0;
  std::string record = s.GetString(SaveShopInfoPath, "");
  // The range test comes first, so the lookup only uses an index for which Parse supplies an
  // entry. An incomplete record still counts here, since its locks keep the skins shown as owned.
  bool owned = stored > 0 && stored < count && !record.empty() && DartLockData::Parse(record, count).locks[stored].isUnlock;
  if (owned) return stored;
  engine.log().Warning("lastSelectDart " + std::to_string(stored) + " is not an owned skin; skin 1 is used");
  return 0;
}

// Field and store change together; inside BuyDart's transaction this write belongs to the same
// commit as the payment.
void ShopManager::SetLastSelectDart(int value) {
  lastSelectDart = value;
  engine().settings().SetInt("lastSelectDart", value);
}

bool ShopManager::Owned(int index) const {
  auto it = DartLockDic.find(index);
  return it != DartLockDic.end() && it->second.isUnlock;
}

// Gives null for an index outside the list, a vanished item or an unknown path; Show accepts that
// null and does nothing.
Transform* ShopManager::ItemChild(int index, const char* path) const {
  if (index < 0 || index >= int(DartItemTransList.size())) return nullptr;
  Entity* item = DartItemTransList[index].Get();
  return item ? item->transform().Find(path) : nullptr;
}

void ShopManager::ShowLockMarkers(int index) {
  bool owned = Owned(index);
  Show(ItemChild(index, "unlocked"), owned);
  Show(ItemChild(index, "Price"), !owned);
}

void ShopManager::SetBackground(int index, const std::shared_ptr<Sprite>& sprite) {
  if (index < 0 || index >= int(DartItemTransList.size())) return;
  if (Entity* item = DartItemTransList[index].Get())
    if (Image* img = item->GetComponent<Image>()) img->sprite = sprite;
}

void ShopManager::OnCreate() {
  Engine& e = engine();
  SettingsStore& store = e.settings();
  curSelectDart = 0;
  lastSelectDart = store.GetInt("lastSelectDart", 0);
  Entity* content = DartContentPanel.Get();
  if (content)
    if (Transform* first = content->transform().GetChild(0))
      if (Image* img = first->entity().GetComponent<Image>()) img->sprite = selectSprite;
  DartPrice = Prices();

  // The smaller of item count and price count is used, so each listed item has a price. With eight
  // items and six prices, the last two get no click listener and no lock entry.
  int count = content ? content->transform().childCount() : 0;
  if (count > int(DartPrice.size())) {
    e.log().Warning("ShopManager: " + std::to_string(count) + " skin items but " + std::to_string(DartPrice.size()) +
                    " prices; the extra items are left out");
    count = int(DartPrice.size());
  }

  std::string stored = store.GetString(SaveShopInfoPath, "");
  // An empty record marks a first use: only index 0 starts unlocked, and the starting coins belong
  // to this branch alone.
  if (stored.empty()) {
    for (int i = 0; i < count; ++i) DartLockDic[i] = DartLockData{i, false};
    if (count > 0) DartLockDic[0].isUnlock = true;
    std::string record = DartLockData::Serialize(DartLockDic);
    // One commit: a kill in between must neither lose the record nor grant the coins twice.
    SettingsStore::Transaction batch(store);
    if (MiniGameController* c = MiniGameController::Instance.Get()) c->RefreshCoins(kStartingCoins);
    store.SetString(SaveShopInfoPath, record);
    batch.Commit();
  } else {
    DartLockData::Parsed parsed = DartLockData::Parse(stored, count);
    DartLockDic = parsed.locks;
    if (!parsed.complete) {
      // Rebuilt, keeping every skin it still shows as owned; the starting coins are not
      // granted again, they belong to a first use only.
      e.log().Warning("ShopInfo cannot be used (" + parsed.problem + "); rebuilt keeping the owned skins: " + stored);
      store.SetString(SaveShopInfoPath, DartLockData::Serialize(DartLockDic));
    }
  }
  e.log().Info(store.GetString(SaveShopInfoPath, ""));

  // The range is tested along with ownership because the panel may hold fewer items than before.
  // Only the field is corrected here; the store follows when OnSelect next runs for an owned skin.
  if (lastSelectDart < 0 || lastSelectDart >= count || !Owned(lastSelectDart)) {
    e.log().Warning("lastSelectDart " + std::to_string(lastSelectDart) + " is not an owned skin; skin 1 is used");
    lastSelectDart = 0;
  }

  Ref<ShopManager> self(this);
  for (int i = 0; i < count; ++i) {
    Entity& item = content->transform().GetChild(i)->entity();
    DartItemTransList.emplace_back(&item);
    if (Transform* t = item.transform().Find("Item"))
      if (Image* img = t->entity().GetComponent<Image>())
        img->sprite = e.resources().LoadSprite(ResDartSpritePath + std::to_string(i + 1));
    // Index 0 shows sprite 1, so the item at index i loads the path ending in i + 1, while its
    // price is read at i.
    if (Transform* t = item.transform().Find("Price/Text"))
      if (TextLabel* l = t->entity().GetComponent<TextLabel>()) l->SetText(std::to_string(DartPrice[i]));
    bool owned = Owned(i);
    Show(item.transform().Find("Price/Text"), !owned);
    Show(item.transform().Find("unlocked"), owned);
    Button* b = item.GetComponent<Button>();
    // An item without a Button gets one, so that every listed skin can be tapped.
    if (!b) b = item.AddComponent<Button>();
    b->AddListener([self, i] {
      if (ShopManager* s = self.Get()) s->OnSelect(i);
    });
  }

  auto wire = [](const Ref<Button>& b, std::function<void()> fn) {
    if (Button* x = b.Get()) x->AddListener(std::move(fn));
  };
  wire(CloseBtn, [] {
    if (UIManager* ui = UIManager::Instance.Get()) ui->CloseShop();
  });
  wire(BuyDartBtn, [self] {
    if (ShopManager* s = self.Get()) s->BuyDart();
  });
  wire(ChildBtn_OK, [self] {
    ShopManager* s = self.Get();
    Entity* panel = s ? s->NotEnoughCoinsPanel.Get() : nullptr;
    Transform* sheet = panel ? panel->transform().GetChild(0) : nullptr;
    if (!sheet) return;
    Ref<Entity> p(panel);
    // The sheet leaves to x -1080 and the panel is hidden only when the slide is over. BuyDart
    // later slides the same sheet from there back to 0.
    s->engine().tweens().MoveLocalX(*sheet, -1080, 0.6f).OnComplete([p] {
      if (Entity* x = p.Get()) x->SetActive(false);
    });
  });
  auto freeCoins = [self] {
    NewAdsManager* ads = NewAdsManager::Instance.Get();
    if (!ads) throw std::runtime_error("ShopManager: no NewAdsManager in the loaded scenes");
    ads->ShowRewardAd([self] {
      if (ShopManager* s = self.Get()) s->AddFreeCoins();
    });
  };
  wire(FreeCoinsBtn, freeCoins);
  wire(ChildBtn_FreeCoins, freeCoins);
  // Set last, because RefreshShopPanel does nothing before it; an OnEnable that comes earlier
  // would otherwise work on a half-filled item list.
  created_ = true;
}

void ShopManager::OnEnable() { RefreshShopPanel(); }

// OnSelect updates the lock markers of its own item only, so the loop covers the rest. OnSelect
// also stores the selection and plays the click, which therefore happens on each refresh too.
void ShopManager::RefreshShopPanel() {
  if (!created_) return;
  OnSelect(lastSelectDart);
  for (int i = 0; i < int(DartItemTransList.size()); ++i) ShowLockMarkers(i);
}

// An owned skin becomes the stored selection and is handed to the game at once. A locked one only
// changes curSelectDart: with skin 2 in use, tapping locked skin 3 previews it and offers it for
// sale while the game keeps skin 2.
void ShopManager::OnSelect(int index) {
  engine().log().Info(std::to_string(index));
  if (index < 0 || index >= int(DartItemTransList.size())) return;
  bool owned = Owned(index);
  if (owned) {
    SetLastSelectDart(index);
    if (MiniGameController* c = MiniGameController::Instance.Get()) c->SetDartSprite(index + 1);
  } else {
    curSelectDart = index;
  }
  Show(BuyDartBtn, !owned);
  Show(FreeCoinsBtn, !owned);
  // All items are cleared first and the chosen one is marked further down; in the other order the
  // loop would wipe the new highlight.
  for (int i = 0; i < int(DartItemTransList.size()); ++i) SetBackground(i, unSelectSprite);
  if (Image* show = DartShow.Get())
    if (Transform* t = ItemChild(index, "Item"))
      if (Image* img = t->entity().GetComponent<Image>()) show->sprite = img->sprite;
  if (TextLabel* l = priceText.Get()) l->SetText(std::to_string(DartPrice[index]));
  SetBackground(index, selectSprite);
  ShowLockMarkers(index);
  AudioSys::PlayClick();
}

// Works on curSelectDart, which starts at 0. Index 0 is owned from the first use, so a call before
// any locked skin was tapped ends at the ownership test and spends nothing.
void ShopManager::BuyDart() {
  MiniGameController* c = MiniGameController::Instance.Get();
  if (!c) throw std::runtime_error("ShopManager.BuyDart: no MiniGameController");
  if (curSelectDart < 0 || curSelectDart >= int(DartItemTransList.size())) return;
  // A second buy of the same skin (a double tap before the button hides) spends nothing.
  if (Owned(curSelectDart)) {
    AudioSys::PlayClick();
    return;
  }
  int price = DartPrice[curSelectDart];
  // Having exactly the price is enough: with 1000 coins and a price of 1000 the test is false, and
  // the purchase leaves 0.
  if (c->Coins() < price) {
    engine().log().Info("Not Enough Coins:" + std::to_string(price));
    if (Entity* panel = NotEnoughCoinsPanel.Get()) {
      panel->SetActive(true);
      if (Transform* sheet = panel->transform().GetChild(0)) engine().tweens().MoveLocalX(*sheet, 0, 0.6f);
    }
  } else {
    {
      // The coins spent, the skin owned and selected: stored together or not at all.
      SettingsStore::Transaction batch(engine().settings());
      c->RefreshCoins(-price);
      SetLastSelectDart(curSelectDart);
      DartLockDic[curSelectDart].isUnlock = true;
      engine().settings().SetString(SaveShopInfoPath, DartLockData::Serialize(DartLockDic));
      batch.Commit();
    }
    // Brings the panel to the state OnSelect shows for an owned skin, without running it a second
    // time.
    ShowLockMarkers(curSelectDart);
    Show(BuyDartBtn, false);
    Show(FreeCoinsBtn, false);
    c->SetDartSprite(curSelectDart + 1);
  }
  AudioSys::PlayClick();
}

// The coins are credited in the callback given to StartPlay, or immediately when no TipsManager is
// present.
void ShopManager::AddFreeCoins() {
  auto credit = [] {
    if (MiniGameController* c = MiniGameController::Instance.Get()) c->RefreshCoins(kFreeCoins);
  };
  TipsManager* tips = TipsManager::Instance.Get();
  if (!tips) return credit();
  tips->StartPlay(tips->entity(), 2, 30, credit);
}

}  // namespace mg
