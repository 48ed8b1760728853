/*
 * Drives the shop panel of a booted game and checks that the widgets, the stored settings and the
 * traced calls agree after a tap, a purchase or a reward video. A test boots first, often writing
 * the record and the balance into the settings before the scene starts, because Open relies on the
 * UIManager that the boot creates. Results that arrive with an animation or an advertisement are
 * asserted after simulated time has been advanced. Skins count from 0 in the record and in
 * lastSelectDart, but from 1 in the SetDartSprite call and the sprite names. The last test needs
 * no engine and covers just the text form of the record.
 */
#include "MetaFixture.h"
#include "economy/DartLockData.h"
#include "platform/assets/Resources.h"

using namespace mg;
using namespace mg::test;

namespace {
class Shop : public MetaFixture {
 protected:
  // Opens the shop panel and lets its sheet slide in.
  ShopManager* Open() {
    UIManager::Instance->OpenShop();
    Seconds(0.7);
    return At("Shop")->entity().GetComponent<ShopManager>();
  }
  void Close() {
    UIManager::Instance->CloseShop();
    Seconds(0.7);
  }
  // Gives the world position of a tile, which Tap takes as a 2D point, so a selection goes through
  // pointer handling and not straight to OnSelect.
  Vec2 ItemAt(int i) {
    Vec3 p = At("Shop/Sheet/Content/D" + std::to_string(i))->position();
    return {p.x, p.y};
  }
  // Reads ownership from the widget and not from the record. Used next to Stored, it exposes a
  // purchase that was saved but not drawn, or the reverse.
  bool Owns(int i) { return Active("Shop/Sheet/Content/D" + std::to_string(i) + "/unlocked"); }
  bool PriceShown(int i) { return Active("Shop/Sheet/Content/D" + std::to_string(i) + "/Price"); }
  std::shared_ptr<mg::Sprite> Background(int i) {
    return At("Shop/Sheet/Content/D" + std::to_string(i))->entity().GetComponent<Image>()->sprite;
  }
  // Sprites are compared as shared pointers, so the equality checks hold only if loading one path
  // twice yields the same object.
  std::shared_ptr<mg::Sprite> Res(const std::string& p) { return engine->resources().LoadSprite(p); }
  // The record text written by hand: {"0":{"id":0,"isUnlock":true},...}.
  static std::string Record(std::initializer_list<int> owned) {
    // Tests compare this text as a whole, so order and spacing matter. Record({0, 2}) marks
    // entries 0 and 2 true and entries 1, 3, 4 and 5 false.
    std::string s = "{";
    for (int i = 0; i < 6; ++i) {
      bool own = std::find(owned.begin(), owned.end(), i) != owned.end();
      // The comma goes in front of every entry but the first, which leaves none trailing before
      // the closing brace.
      s += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\":{\"id\":" + std::to_string(i) + ",\"isUnlock\":" +
           (own ? "true" : "false") + "}";
    }
    return s + "}";
  }
};
}  // namespace

TEST_F(Shop, FirstUseStoresTheRecordGrantsOneHundredAndSelectsSkinOne) {
  Boot();
  // The boot makes traced calls of its own, so they are dropped here and the counts below belong
  // to the opening.
  ClearTrace();
  ShopManager* shop = Open();
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(Stored("ShopInfo"), kFirstRecord);
  EXPECT_TRUE(Logged(kFirstRecord)) << "the stored record is logged";
  EXPECT_EQ(Coins(), 100);
  EXPECT_EQ(engine->settings().GetInt("coins"), 100);
  // The default of -1 makes a missing key fail, which a default of 0 would hide.
  EXPECT_EQ(engine->settings().GetInt("lastSelectDart", -1), 0);
  EXPECT_EQ(shop->LastSelectDart(), 0);
  EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 1"), 1);
  EXPECT_EQ(Traced("audio> Click"), 1) << "the re-selection on opening plays Click";
  EXPECT_TRUE(Owns(0));
  EXPECT_FALSE(PriceShown(0));
  for (int i = 1; i < 6; ++i) {
    EXPECT_FALSE(Owns(i)) << i;
    EXPECT_TRUE(PriceShown(i)) << i;
    EXPECT_EQ(Text("Shop/Sheet/Content/D" + std::to_string(i) + "/Price/Text"), "1000");
    EXPECT_EQ(Background(i), Res("Sprites/unsel"));
    // Tile i shows the sprite numbered i + 1: tile 1 has Sprites/Dart/2 and tile 5 has
    // Sprites/Dart/6.
    EXPECT_EQ(At("Shop/Sheet/Content/D" + std::to_string(i) + "/Item")->entity().GetComponent<Image>()->sprite,
              Res("Sprites/Dart/" + std::to_string(i + 1)));
  }
  EXPECT_EQ(Background(0), Res("Sprites/sel"));
  EXPECT_EQ(Text("Shop/Sheet/PriceText"), "0");
  EXPECT_EQ(At("Shop/Sheet/DartShow")->entity().GetComponent<Image>()->sprite, Res("Sprites/Dart/1"));
  EXPECT_FALSE(Active("Shop/Sheet/BuyDartBtn"));
  EXPECT_FALSE(Active("Shop/Sheet/FreeCoinsBtn"));
  Close();
  // The record now exists, so this opening is not a first use. A repeated grant would show 200.
  Open();
  EXPECT_EQ(Coins(), 100) << "the starting coins belong to the first use";
}

TEST_F(Shop, ABalanceEqualToThePriceBuysAndOneLessDoesNot) {
  struct Case {
    int coins;
    bool buys;
  } cases[] = {{1000, true}, {999, false}};
  // Both rounds start from the same record with one owned skin and differ just in the balance,
  // which puts the boundary of the price check at 1000.
  for (const Case& c : cases) {
    Boot([&](Engine& e) {
      e.settings().SetString("ShopInfo", kFirstRecord);
      e.settings().SetInt("coins", c.coins);
    });
    ShopManager* shop = Open();
    // Opening plays a Click for the re-selection, so the trace is cleared after it. The total of 2
    // at the end then covers the preview and the purchase alone.
    ClearTrace();
    Tap(ItemAt(2));  // preview the locked skin 3
    EXPECT_EQ(shop->curSelectDart, 2);
    EXPECT_EQ(Text("Shop/Sheet/PriceText"), "1000");
    EXPECT_TRUE(Active("Shop/Sheet/BuyDartBtn"));
    EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 3"), 0) << "a preview hands the game nothing";
    Btn("Shop/Sheet/BuyDartBtn")->Click();
    if (c.buys) {
      EXPECT_EQ(Coins(), 0);
      EXPECT_EQ(engine->settings().GetInt("coins"), 0);
      EXPECT_EQ(Stored("ShopInfo"), Record({0, 2}));
      EXPECT_NE(Stored("ShopInfo").find(R"("2":{"id":2,"isUnlock":true})"), std::string::npos);
      EXPECT_EQ(engine->settings().GetInt("lastSelectDart"), 2);
      EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 3"), 1);
      EXPECT_TRUE(Owns(2));
      EXPECT_FALSE(PriceShown(2));
      EXPECT_FALSE(Active("Shop/Sheet/BuyDartBtn"));
      EXPECT_FALSE(Active("Shop/Sheet/FreeCoinsBtn"));
      EXPECT_FALSE(Logged("Not Enough Coins:1000"));
    } else {
      // The logged number is the price, not the balance of 999.
      EXPECT_TRUE(Logged("Not Enough Coins:1000"));
      EXPECT_EQ(Coins(), 999);
      EXPECT_EQ(Stored("ShopInfo"), kFirstRecord) << "the record is unchanged";
      EXPECT_EQ(engine->settings().GetInt("lastSelectDart"), 0);
      EXPECT_TRUE(Active("Shop/NotEnough"));
      Seconds(0.65);
      EXPECT_FLOAT_EQ(At("Shop/NotEnough/Sheet")->localPosition().x, 0);
      Btn("Shop/NotEnough/Sheet/OkBtn")->Click();
      // Closing takes as long as opening. At 0.3 s the panel must still be active, and at 0.65 s
      // it is off with its sheet parked at x = -1080.
      Seconds(0.3);
      EXPECT_TRUE(Active("Shop/NotEnough")) << "off only when the slide is over";
      Seconds(0.35);
      EXPECT_FALSE(Active("Shop/NotEnough"));
      EXPECT_FLOAT_EQ(At("Shop/NotEnough/Sheet")->localPosition().x, -1080);
    }
    EXPECT_EQ(Traced("audio> Click"), 2) << "the preview and the purchase each click";
  }
}

TEST_F(Shop, ASecondBuyOfTheSameSkinSpendsNothing) {
  Boot([](Engine& e) {
    e.settings().SetString("ShopInfo", kFirstRecord);
    e.settings().SetInt("coins", 2500);
  });
  ShopManager* shop = Open();
  shop->OnSelect(4);
  shop->BuyDart();
  // The skin is owned by now, so the call must not charge: 2500 - 1000 = 1500, while a second
  // charge would leave 500.
  shop->BuyDart();
  EXPECT_EQ(Coins(), 1500);
  EXPECT_EQ(Stored("ShopInfo"), Record({0, 4}));
}

TEST_F(Shop, PreviewThenCloseKeepsTheSkinAndReopeningReselectsIt) {
  Boot([](Engine& e) {
    e.settings().SetString("ShopInfo", Record({0, 1}));
    e.settings().SetInt("lastSelectDart", 1);
  });
  ShopManager* shop = Open();
  EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 2"), 2) << "start-up, then the re-selection on opening";
  // Skin 4 is locked in this record, so the tap moves curSelectDart but must leave the stored
  // lastSelectDart at 1.
  Tap(ItemAt(4));
  EXPECT_EQ(shop->curSelectDart, 4);
  Close();
  EXPECT_EQ(engine->settings().GetInt("lastSelectDart"), 1);
  // Two SetDartSprite 2 calls are already in the trace, and the counts below must show what the
  // second opening alone does.
  ClearTrace();
  Open();
  EXPECT_EQ(Traced("audio> Click"), 1);
  EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 2"), 1);
  EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 5"), 0);
  EXPECT_EQ(Background(1), Res("Sprites/sel"));
  EXPECT_EQ(Background(4), Res("Sprites/unsel"));
  EXPECT_EQ(At("Shop/Sheet/DartShow")->entity().GetComponent<Image>()->sprite, Res("Sprites/Dart/2"));
}

TEST_F(Shop, FreeCoinsPlayABurstOfEighteenAndAddExactlyOneHundred) {
  // The same reward is offered in two places. The failed purchase below opens the second one, and
  // both rounds then run with that panel showing.
  for (const char* button : {"Shop/Sheet/FreeCoinsBtn", "Shop/NotEnough/Sheet/FreeCoinsBtn"}) {
    Boot([](Engine& e) { e.settings().SetString("ShopInfo", kFirstRecord); });
    ShopManager* shop = Open();
    shop->OnSelect(3);
    shop->BuyDart();  // no coins: the panel with its own free-coins button
    Seconds(0.7);
    ClearTrace();
    Btn(button)->Click();
    EXPECT_EQ(Traced("host> com.qv.veltadsdk.MainActivity.startRewardAd com.qv.veltadsdk.adlibrary.RewardAdCallBack"), 1);
    AwaitAd();
    Seconds(0.2);
    // The flying pieces exist while the burst runs, so they are counted 0.2 s into it, before the
    // coins are credited.
    Transform* pieces = engine->Find("Tips")->transform().Find("parentOfCurrency");
    ASSERT_NE(pieces, nullptr) << button;
    EXPECT_EQ(pieces->childCount(), 18);
    EXPECT_EQ(Coins(), 0) << "credited when the burst ends";
    Seconds(1.0);
    EXPECT_EQ(Coins(), 100) << button;
    EXPECT_EQ(engine->settings().GetInt("coins"), 100);
    EXPECT_TRUE(Active("Shop/NotEnough")) << "the panel stays open";
  }
}

TEST_F(Shop, AnUnfinishedVideoGivesNoCoins) {
  Boot([](Engine& e) { e.settings().SetString("ShopInfo", kFirstRecord); }, AdMode::Unfinished);
  Open()->OnSelect(3);
  Btn("Shop/Sheet/FreeCoinsBtn")->Click();
  AwaitAd();
  EXPECT_EQ(Hint(), "Video not finished");
  // Longer than the 1.2 s that suffice for the credit in the watched case, so a late payment would
  // be noticed.
  Seconds(1.5);
  EXPECT_EQ(Coins(), 0);
}

TEST_F(Shop, AnUnreadableOrShortRecordIsRebuiltKeepingTheOwnedSkins) {
  // The rows cover text that is no JSON, text cut off inside entry 3, a record with two entries,
  // one where skin 0 is locked, one with wrongly typed entries, and an array in place of the
  // object. Entries read before the damage keep their ownership, "yes" does not count as true, and
  // skin 0 ends up owned in every row.
  struct Case {
    const char* stored;
    std::string rebuilt;
  } cases[] = {
      {"not json{", Record({0})},
      {R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},"2":{"id":2,"isUnlock":true},"3":{"id)", Record({0, 2})},
      {R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":true}})", Record({0, 1})},
      {R"({"0":{"id":0,"isUnlock":false},"1":{"id":1,"isUnlock":false},"2":{"id":2,"isUnlock":false},)"
       R"("3":{"id":3,"isUnlock":true},"4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}})",
       Record({0, 3})},
      {R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":"yes"},"2":{"id":7,"isUnlock":false},)"
       R"("3":{"id":3,"isUnlock":false},"4":{"id":4,"isUnlock":true},"5":[]})",
       Record({0, 4})},
      {"[]", Record({0})},
  };
  for (const Case& c : cases) {
    Boot([&](Engine& e) {
      e.settings().SetString("ShopInfo", c.stored);
      // 50 differs both from an empty balance and from the 100 of a first use, so a wrong grant or
      // a wiped balance shows.
      e.settings().SetInt("coins", 50);
    });
    Open();
    EXPECT_EQ(Stored("ShopInfo"), c.rebuilt) << c.stored;
    EXPECT_EQ(Coins(), 50) << "no starting coins for a rebuilt record: " << c.stored;
    bool warned = false;
    // Only the start of the warning is compared, since the reason in the parentheses varies with
    // the damage.
    for (auto& l : capture->Lines())
      warned |= l.severity == Severity::Warning && l.text.rfind("ShopInfo cannot be used (", 0) == 0;
    EXPECT_TRUE(warned) << c.stored;
    Close();
    // The second opening must read the rebuilt record as it stands and store the same text again.
    capture->Clear();
    Open();
    EXPECT_EQ(Stored("ShopInfo"), c.rebuilt);
  }
}

TEST_F(Shop, AStoredSkinThatIsMissingOrLockedFallsBackToSkinOne) {
  // With skins 0 and 1 owned, 3 is a locked skin, 6 lies one past the last index, and -1 and 99
  // are outside the range on either side.
  for (int stored : {3, 6, -1, 99}) {
    Boot([&](Engine& e) {
      e.settings().SetString("ShopInfo", Record({0, 1}));
      e.settings().SetInt("lastSelectDart", stored);
    });
    // The fallback already applies at start-up, before the shop has been opened.
    EXPECT_EQ(Traced("lua> Pipsling.SetDartSprite 1"), 1) << "start-up: " << stored;
    ShopManager* shop = Open();
    EXPECT_EQ(shop->LastSelectDart(), 0) << stored;
    EXPECT_EQ(engine->settings().GetInt("lastSelectDart"), 0) << stored;
    EXPECT_TRUE(Logged("lastSelectDart " + std::to_string(stored) + " is not an owned skin; skin 1 is used"));
  }
}

TEST(DartLockData, RecordTextIsThePlainSerializerOutputInIndexOrder) {
  std::map<int, DartLockData> m;
  // The entries are inserted from 5 down to 0. The map sorts by key, so the output order does not
  // depend on the insertion order.
  for (int i = 5; i >= 0; --i) m[i] = {i, i == 0};
  EXPECT_EQ(DartLockData::Serialize(m),
            R"({"0":{"id":0,"isUnlock":true},"1":{"id":1,"isUnlock":false},"2":{"id":2,"isUnlock":false},)"
            R"("3":{"id":3,"isUnlock":false},"4":{"id":4,"isUnlock":false},"5":{"id":5,"isUnlock":false}})");
  auto back = DartLockData::Parse(DartLockData::Serialize(m), 6);
  EXPECT_TRUE(back.complete);
  EXPECT_TRUE(back.locks[0].isUnlock);
  EXPECT_FALSE(back.locks[5].isUnlock);
  EXPECT_TRUE(DartLockData::Parse(R"({ "0" : { "id" : 0 , "isUnlock" : true } })", 1).complete) << "any JSON layout reads";
}
