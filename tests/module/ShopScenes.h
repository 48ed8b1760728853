/*
 * Builds the larger menu scene by editing the text of the small one. ShopWheelScene first
 * assembles the shop and wheel as JSON fragments, then swaps them in for the empty placeholders
 * that MiniGameScene returns. Nothing here parses the result, so a missing comma or bracket only
 * shows once the scene is loaded.
 */
#pragma once
#include <stdexcept>
#include <string>

#include "Scenes.h"

namespace mg::test {

// Changes s in place at the first match and leaves later ones alone. A missing match throws, so a
// reworded base scene stops the test at once instead of letting it run without its shop or wheel.
inline void ReplaceOnce(std::string& s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  if (at == std::string::npos) throw std::logic_error("test scene: no '" + from + "' to replace");
  s.replace(at, from.size(), to);
}

// The menu scene with a shop of six skins and a wheel. Skin items sit 240 units apart in two
// rows at y 0 and -280; their buttons come from the shop itself.
inline std::string ShopWheelScene() {
  // Six items line up with ids 0 to 5 in MetaFixture's kFirstRecord.
  std::string items;
  for (int i = 0; i < 6; ++i) {
    // JSON allows no trailing comma, so the separator goes before each item except the first.
    if (i) items += ",";
    // i % 3 - 1 gives column -1, 0 or 1 and i / 3 gives row 0 or 1. For i = 5 that is x = (2 - 1)
    // * 240 = 240 and y = -1 * 280 = -280. At 200 by 260 the items leave gaps of 40 across and 20
    // down, so they don't overlap.
    items += R"({"name": "D)" + std::to_string(i) + R"(", "position": [)" + std::to_string((i % 3 - 1) * 240) + ", " +
             std::to_string(-(i / 3) * 280) + R"(], "components": [{"type": "Image", "size": [200, 260]}], "children": [
      {"name": "Item", "components": [{"type": "Image", "raycastTarget": false}]},
      {"name": "Price", "children": [{"name": "Text", "components": [{"type": "TextLabel"}]}]},
      {"name": "unlocked"}]})";
  }
  // The name goes into the JSON unescaped, so it must hold no quotes or backslashes. The position
  // is relative to the parent the fragment is placed under.
  auto button = [](const std::string& name, int x, int y) {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " + std::to_string(y) +
           R"(], "components": [{"type": "Image", "size": [200, 100]}, {"type": "Button"}]})";
  };
  // The paths begin at MiniGame, so the fragment only resolves once it sits under that object.
  // FreeCoinsBtn exists under both the shop's Sheet and NotEnough's Sheet, and only the full path
  // tells the two apart.
  std::string shop = R"({"name": "Shop", "active": false, "components": [{"type": "ShopManager",
      "priceText": "MiniGame/Shop/Sheet/PriceText", "DartShow": "MiniGame/Shop/Sheet/DartShow",
      "selectSprite": "Sprites/sel", "unSelectSprite": "Sprites/unsel",
      "CloseBtn": "MiniGame/Shop/Sheet/CloseBtn", "BuyDartBtn": "MiniGame/Shop/Sheet/BuyDartBtn",
      "FreeCoinsBtn": "MiniGame/Shop/Sheet/FreeCoinsBtn", "ChildBtn_OK": "MiniGame/Shop/NotEnough/Sheet/OkBtn",
      "ChildBtn_FreeCoins": "MiniGame/Shop/NotEnough/Sheet/FreeCoinsBtn",
      "DartContentPanel": "MiniGame/Shop/Sheet/Content", "NotEnoughCoinsPanel": "MiniGame/Shop/NotEnough"}],
    "children": [
     {"name": "Sheet", "position": [0, 2500], "children": [
       {"name": "PriceText", "position": [0, 400], "components": [{"type": "TextLabel"}]},
       {"name": "DartShow", "position": [0, 300], "components": [{"type": "Image", "raycastTarget": false}]},
       {"name": "Content", "children": [)" +
                     items + "]}," + button("BuyDartBtn", -200, -500) + "," + button("FreeCoinsBtn", 200, -500) + "," +
                     button("CloseBtn", 380, 520) + R"(]},
     {"name": "NotEnough", "active": false, "children": [{"name": "Sheet", "position": [-1080, 0], "children": [)" +
                     button("OkBtn", -200, -200) + "," + button("FreeCoinsBtn", 200, -200) + "]}]}]}";
  // This object is only the panel. The LuckyDraw component that drives it is added to MiniGame
  // below, which is active while the panel is not.
  std::string wheel = R"({"name": "LuckyDraw", "active": false, "components": [{"type": "Image", "size": [1080, 1920]}],
    "children": [{"name": "Sheet", "children": [
      {"name": "Wheel"},
      {"name": "GoBtn", "position": [0, 100], "components": [{"type": "Image", "size": [200, 200]}, {"type": "Button"}],
       "children": [{"name": "Mask", "active": false}, {"name": "GoTxt", "components": [{"type": "TextLabel"}]}]},
      )" + button("CloseBtn", 400, 700) +
                      R"(,
      {"name": "RewardPanel", "active": false, "children": [{"name": "RewardTxt", "components": [{"type": "TextLabel"}]}]}]}]})";
  std::string s = MiniGameScene();
  // The four swaps touch separate text, and no inserted fragment contains a later search string,
  // so their order is free. The wheel also begins with the LuckyDraw name, but a comma follows its
  // active flag where the placeholder has a closing brace.
  ReplaceOnce(s, R"({"name": "Shop", "active": false, "children": [{"name": "Sheet", "position": [0, 2500]}]})", shop);
  ReplaceOnce(s, R"({"name": "LuckyDraw", "active": false})", wheel);
  ReplaceOnce(s, R"({"name": "DrawBtn", "position": [300, -500], "components": [{"type": "Image", "size": [200, 120]}, {"type": "Button"}]})",
              R"({"name": "DrawBtn", "position": [300, -500], "components": [{"type": "Image", "size": [200, 120]}, {"type": "Button"}],
                 "children": [{"name": "Icon"}, {"name": "RedDot", "active": false}]})");
  // The search text includes the bracket that closes the component list, so the replacement must
  // close it again. The added paths need the wheel and the DrawBtn children from the swaps above.
  ReplaceOnce(s, R"({"type": "AudioSys"}, {"type": "PlayUpdate"}])", R"({"type": "AudioSys"}, {"type": "PlayUpdate"},
   {"type": "LuckyDraw", "LuckyDrawPanel": "MiniGame/LuckyDraw", "LuckyDrawMove": "MiniGame/LuckyDraw/Sheet",
    "TurnTable": "MiniGame/LuckyDraw/Sheet/Wheel", "LuckyBtnIcon": "MiniGame/Main/DrawBtn/Icon",
    "RewardPanel": "MiniGame/LuckyDraw/Sheet/RewardPanel", "RewardTxt": "MiniGame/LuckyDraw/Sheet/RewardPanel/RewardTxt",
    "RedDot": "MiniGame/Main/DrawBtn/RedDot", "GoBtnMask": "MiniGame/LuckyDraw/Sheet/GoBtn/Mask",
    "GoTxt": "MiniGame/LuckyDraw/Sheet/GoBtn/GoTxt", "GoButton": "MiniGame/LuckyDraw/Sheet/GoBtn",
    "CloseButton": "MiniGame/LuckyDraw/Sheet/CloseBtn", "LuckyButton": "MiniGame/Main/DrawBtn"}])");
  return s;
}

}  // namespace mg::test
