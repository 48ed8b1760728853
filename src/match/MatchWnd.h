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

 protected:
  void OnEnable() override;
  void OnUpdate() override;

 private:
  void FindStatusLabel();
  // A newer match record replaces an opponent routine still running.
  void RunOpponent(Routine r);
  RoutineHandle opponent_;
};

}  // namespace mg
