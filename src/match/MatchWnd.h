#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "match/WindowRoot.h"
#include "platform/core/Routine.h"

namespace mg {

struct Sprite;

// The matchmaking window: own card and login, the waiting counter, the opponent card, then the
// switch to the game scene. Also fills the game scene's two player panels.
class MatchWnd : public WindowRoot {
 public:
  float waitTime = 0;
  std::int32_t waitTimer = 0;
  bool inMatch = false;
  std::shared_ptr<Sprite> manSprite, womanSprite;
  Ref<Image> selfHead, opponentHead;
  Ref<TextLabel> selfNameTxt, opponentNameTxt;
  Ref<TextLabel> waitTimeTxt;
  Ref<TextLabel> waitTimeTxtP;
  Ref<Entity> waitingAni;
  Ref<Entity> matchSuccessObj;
  Ref<Transform> player1, player2;
  // The avatar the developer shortcut (key A) shows; set by the scene.
  std::string testHeadURL;

  // The scene the window loads once a match is made.
  static constexpr const char* kGameScene = "Pipsling";

  void Init();
  void StartMatch();
  void MatchSuccess(const std::string& url, const std::string& name, std::int32_t gender);
  Routine LoadOpponentInfo(std::string oppoentHeadURL, std::string opponentName, std::int32_t gender);
  void InitPlayerInfoPanel(const std::string& p1, const std::string& p2);

  // The connection failed or ended. Before a match is made the window shows it and tries again
  // on its own timer, waiting 1, 2, 4 ... up to 30 s between attempts; returns true then. After
  // the match (or once the login was refused) it returns false and does nothing.
  bool OnConnectionLost();
  // The server refused the token (10040): no more attempts.
  void LoginRefused();

  // A login unanswered this long counts as a failed connection (a service that is not a match
  // server, an address that never answers): the player hears of it within 5 s.
  static constexpr double kReplySeconds = 4.5;
  static constexpr double kFirstRetrySeconds = 1, kMaxRetrySeconds = 30;
  // Seconds until the next attempt; negative while none is due.
  double retryIn() const { return retryIn_; }

 protected:
  void OnEnable() override;
  void OnUpdate() override;

 private:
  void FindStatusLabel();
  void SendLogin(bool reconnect);
  void Failed();
  // A newer match record replaces an opponent routine still running.
  void RunOpponent(Routine r);
  RoutineHandle opponent_;
  bool matched_ = false;     // a match record came: the window's work is done
  bool refused_ = false;
  double replyWait_ = -1;    // seconds the login has waited for its answer; negative: not waiting
  double retryIn_ = -1;
  double retryDelay_ = kFirstRetrySeconds;
};

}  // namespace mg
