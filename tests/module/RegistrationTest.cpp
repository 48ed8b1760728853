// Each feature folder registers its own component types; the module calls them all. A folder
// left out, or a type that moved and was dropped, shows here by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "module/ModuleComponents.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"

using namespace mg;

TEST(ModuleRegistration, EveryFolderAddsItsSceneTypes) {
  EngineOptions o;
  o.persistentDataPath = testing::TempDir();
  Engine engine(o);
  auto before = engine.registry().Names();
  RegisterModuleComponents(engine);
  auto after = engine.registry().Names();
  std::set<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
  const std::set<std::string> expected = {
      // minigame/
      "MiniGameController", "PlayUpdate", "LoadController", "NotUnload", "LuaTools", "CollisionCheck", "TriggerCheck",
      "DestroySelf", "GameRoot",
      // net/
      "NetSvc",
      // match/
      "WinWnd", "MatchSys", "PEListener", "MatchWnd", "GameOverWnd",
      // economy/
      "UIManager", "AudioSys", "CoinsManager", "TipsManager", "ShopManager", "LuckyDraw",
      // sdk/
      "NewAdsManager", "AndroidHelper", "StatisticsIcon",
      // timer/
      "TimerSvc",
      // effects/
      "DOShake", "MotionEffectScript", "CircleBase", "KnifeBase", "KnifeMain"};
  EXPECT_EQ(added, expected);
}
