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
  // The Lua game ended its round with these scores: the own last score goes to the server marked
  // final, and the result window opens once the opponent's final score is in, or after
  // kFinalWaitSeconds with the last one heard (a server that relays no mark).
  void GameOver(int score1, int score2);
  // The opponent's last score of the round (a relayed score marked final).
  void RspFinalScore(int score);
  // Reply 10050: the opponent left the room. Shown as a hint; a round under way ends as a win.
  void OpponentLeft();
  // Reply 10040: the token was refused, or logged in elsewhere. Shown; the window stops trying.
  void LoginRefused();
  // The connection failed or ended (the network service, once its frames are dispatched).
  void OnConnectionLost();
  void InitPlayerInfoPanel(const std::string& p1Path, const std::string& p2Path);
  void StartLua(LuaState& lua, const std::string& fileName);

  // The game-over numbers sent at quit when no round was played; after a round the real scores
  // (winner's first) are sent.
  static constexpr int kQuitWinnerScore = 1065;
  static constexpr int kQuitLoserScore = 996;
  // How long the result waits for the opponent's final score.
  static constexpr double kFinalWaitSeconds = 3;
  static constexpr const char* kHintNetworkFailed = "网络连接失败";
  static constexpr const char* kHintOpponentLeft = "the opponent left";

  // A hint through the hints manager (delay 1), if the scene has one.
  void Hint(const std::string& text);

 protected:
  void OnCreate() override { Init(); }
  void OnUpdate() override;
  void OnQuit() override;

 private:
  // The game scene is up and its round not yet decided.
  bool InRound() const;
  void ShowResult(bool opponentLeft);

  int ownScore_ = 0, oppScore_ = 0;  // the last of each, sent and received
  bool scored_ = false;              // a score went out or came in during a match
  bool ownFinal_ = false;            // the Lua game has ended the round
  bool oppFinal_ = false;            // the opponent's final score is in
  double finalWait_ = 0;             // seconds left to wait for it
  bool resultShown_ = false;
  bool opponentLeft_ = false;
  bool connectionLost_ = false;
};

}  // namespace mg
