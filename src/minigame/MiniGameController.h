#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/lua/LuaState.h"

namespace mg {

class UIManager;
class AudioSys;
class LuaLoop;

// Root of the mini-game scene: frame rate, coin balance, menu and audio start-up, the scene's
// own Lua state and the one door to the running Lua game.
class MiniGameController : public Component {
 public:
  static Ref<MiniGameController> Instance;
  static Ref<AudioSys> audioManager;
  static bool ShowWin;

  Ref<UIManager> uiManager;
  std::string luaFileName;
  std::vector<std::string> addSearchPath;

  int Coins() const { return coins; }
  void SetCoins(int value);
  LuaState& luaState();

  void Init();
  void StartGame();
  void SetDartSprite(int index);
  void StopLuaGame();
  void RefreshCoins(int coinsNumber);
  void PlayAudio(const std::string& ClipName);
  void ChangeBgAudioStatus();
  void ChangeOtherAudioStatus();
  void SetLevelStatistics(int level);

  // Looks the function up by its dotted name, calls it, ignores its results.
  template <class... Args>
  void CallLuaFunction(std::string_view functionName, Args&&... args) {
    luaState().Call(functionName, std::forward<Args>(args)...);
  }

 protected:
  void OnCreate() override { Init(); }
  void OnUpdate() override;

 private:
  int coins = 0;
  std::unique_ptr<LuaState> lua;
  Ref<LuaLoop> luaLoop;
};

}  // namespace mg
