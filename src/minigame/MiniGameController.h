#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

  // A level won: SetLevelStatistics tells its listeners with the level once the reward window
  // is open, before the host's statistics call. What counts levels listens here; the log line
  // is for people. Listeners run on the main thread and go with the controller.
  using LevelWonListener = std::function<void(int level)>;
  int AddLevelWonListener(LevelWonListener listener);
  void RemoveLevelWonListener(int id);
  // Levels this controller has reported won, counted also before anyone listened.
  int levelsWon() const { return levelsWon_; }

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
  int levelsWon_ = 0;
  std::vector<std::pair<int, LevelWonListener>> levelWon_;
  int nextListener_ = 1;
};

}  // namespace mg
