#pragma once
#include <memory>
#include <string>

#include "minigame/PlayerInfo.h"
#include "platform/core/Component.h"

namespace mg {

class GameOverWnd;
class NetSvc;
class MatchSys;
class LoadController;
class LuaState;
class QVUserInfo;
struct Sprite;

// Root of the match mode: survives scene changes, starts the network service and the match
// system, relays scores between the Lua game and the server, and opens the result window.
class GameRoot : public Component {
 public:
  static Ref<GameRoot> Instance;
  static std::shared_ptr<QVUserInfo> UserInfo;
  static std::string userToken;
  static std::shared_ptr<Sprite> userHeadSprite;

  Ref<GameOverWnd> gameOverWnd;
  Ref<NetSvc> netSvc;
  Ref<MatchSys> matchSys;
  Ref<LoadController> loadCtrl;
  PlayerInfo playerInfo1;
  PlayerInfo playerInfo2;

  void Init();
  void ReqUpdateScore(int score1, int score2);
  void RspUpdateScore(int score1, int score2);
  void GameOver(int score1, int score2);
  void InitPlayerInfoPanel(const std::string& p1Path, const std::string& p2Path);
  void StartLua(LuaState& lua, const std::string& fileName);

  // The game-over numbers sent at quit; fixed, not the scores of the running match.
  static constexpr int kQuitWinnerScore = 1065;
  static constexpr int kQuitLoserScore = 996;

 protected:
  void OnCreate() override { Init(); }
  void OnQuit() override;
};

}  // namespace mg
