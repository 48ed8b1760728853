/*
 * Sets up the game's long-lived root object and decides how a match ends. Init brings up the
 * network and match systems; during a round, scores pass through ReqUpdateScore and
 * RspUpdateScore. At the end each side sends a final score, and the result appears when both are
 * known, when the wait runs out, or when the opponent or the connection is gone. The flags
 * scored_, ownFinal_, oppFinal_ and resultShown_ carry this state between the calls, and
 * ShowResult is where the paths meet.
 */
#include "minigame/GameRoot.h"

#include <algorithm>

#include "match/GameOverWnd.h"
#include "economy/TipsManager.h"
#include "match/MatchSys.h"
#include "match/MatchWnd.h"
#include "minigame/LoadController.h"
#include "net/MyTools.h"
#include "net/NetSvc.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqUpdateScore.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "sdk/QVUserInfo.h"

namespace mg {

Ref<GameRoot> GameRoot::Instance;
std::shared_ptr<QVUserInfo> GameRoot::UserInfo;
std::string GameRoot::userToken;
std::shared_ptr<Sprite> GameRoot::userHeadSprite;

// The order matters. Instance and UserInfo are set before matchSys->Init, because the window is
// found through the one and reads the other when enabled. The network service must exist by then
// too, since that Init sends the login.
void GameRoot::Init() {
  engine().DontDestroyOnLoad(&entity());
  if (!Instance) Instance = this;
  UserInfo = QVUserInfo::FetchUserInfo(&engine());
  // Loops over a copy of the child list, so a change to the children while they are switched off
  // does not upset the iteration.
  for (Transform* child : std::vector<Transform*>(transform().children())) child->entity().SetActive(false);
  netSvc = entity().AddComponent<NetSvc>();
  netSvc->InitNet();
  matchSys = entity().AddComponent<MatchSys>();
  matchSys->Init();
  if (Transform* t = transform().Find("GameOverWnd")) gameOverWnd = t->entity().GetComponent<GameOverWnd>();
}

void GameRoot::ReqUpdateScore(int score1, int /*score2*/) {
  ownScore_ = score1;
  // Only a score within a real room counts as played; OnQuit and GameOver rely on this.
  if (matchSys && matchSys->roomID >= 0) scored_ = true;
  net::ReqUpdateScore msg;
  msg.msg = score1;
  msg.token = userToken;
  msg.roomId = matchSys ? matchSys->roomID : -1;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(msg));
}

void GameRoot::RspUpdateScore(int score1, int /*score2*/) {
  // A running score that arrives late must not replace the final one: after a final 12, a late 10
  // leaves oppScore_ at 12.
  if (!oppFinal_) oppScore_ = score1;
  if (matchSys && matchSys->roomID >= 0) scored_ = true;
  loadCtrl = engine().FindComponent<LoadController>();
  if (LoadController* l = loadCtrl.Get()) l->CallLuaFunction("Pipsling.UpdateScore", &entity(), score1);
}

// Takes the game's own end of round. With a room and a live opponent it sends the final score and
// waits for the other side's; otherwise it shows the result at once. score2 is used only when no
// score has been exchanged, as a score heard from the server takes precedence.
void GameRoot::GameOver(int score1, int score2) {
  if (!gameOverWnd) throw std::runtime_error("GameRoot.GameOver: no GameOverWnd under the root");
  int room = matchSys ? matchSys->roomID : -1;
  if (room >= 0 && resultShown_) return;  // already decided (the opponent left)
  ownScore_ = score1;
  if (room < 0 || connectionLost_ || opponentLeft_) {
    // No opponent to agree with: the result stands as the game gives it.
    if (!opponentLeft_ && !scored_) oppScore_ = score2;
    return ShowResult(opponentLeft_);
  }
  if (!scored_) oppScore_ = score2;
  scored_ = true;
  ownFinal_ = true;
  net::ReqFinalScore last;
  last.roomId = room;
  last.token = userToken;
  last.msg = score1;
  last.final = 1;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(last));
  // The opponent finished first, so there is nothing left to wait for.
  if (oppFinal_) return ShowResult(false);
  finalWait_ = kFinalWaitSeconds;
}

void GameRoot::RspFinalScore(int score) {
  // Runs before oppFinal_ is set, so the game scripts also hear the final score as an ordinary
  // update.
  RspUpdateScore(score, 0);
  oppScore_ = score;
  oppFinal_ = true;
  if (ownFinal_ && !resultShown_) ShowResult(false);
}

void GameRoot::OnUpdate() {
  // The countdown runs only between sending the own final score and showing the result.
  if (!ownFinal_ || resultShown_) return;
  finalWait_ -= engine().time().unscaledDeltaTime;
  if (finalWait_ <= 0) ShowResult(false);  // no final mark came: the last score heard
}

bool GameRoot::InRound() const {
  // The round is over for this player once the own final score is sent, even though the game scene
  // is still active.
  if (resultShown_ || ownFinal_) return false;
  const Scene* active = engine().scenes().active();
  return active && active->name() == MatchWnd::kGameScene;
}

void GameRoot::ShowResult(bool opponentLeft) {
  GameOverWnd* w = gameOverWnd.Get();
  // Without the window no flag changes, so the result does not count as shown.
  if (!w) return;
  resultShown_ = true;
  ownFinal_ = false;
  // A departed opponent means a win whatever the scores: 3 against 8 is still shown as won.
  // Otherwise the window gets both scores to judge.
  if (opponentLeft)
    w->ShowResult(ownScore_, oppScore_, GameOverWnd::Outcome::Win);
  else
    w->GameOver(ownScore_, oppScore_);
}

void GameRoot::Hint(const std::string& text) {
  if (TipsManager* t = TipsManager::Instance.Get()) t->ShowHint(text, 1);
}

void GameRoot::OpponentLeft() {
  if (resultShown_ || opponentLeft_) return;
  Hint(kHintOpponentLeft);
  // An opponent who finished the round before leaving left a result to agree on.
  if (oppFinal_) return;
  // Kept for later as well: if the game scene is not active yet, the next GameOver sees this flag
  // and shows the win.
  opponentLeft_ = true;
  // A round under way, or one waiting for the opponent's final score, ends now as a win.
  if (InRound() || ownFinal_) ShowResult(true);
}

void GameRoot::LoginRefused() {
  Hint(kHintNetworkFailed);
  if (MatchSys* m = matchSys.Get())
    if (mg::MatchWnd* w = m->MatchWnd()) w->LoginRefused();
}

void GameRoot::OnConnectionLost() {
  MatchSys* m = matchSys.Get();
  mg::MatchWnd* w = m ? m->MatchWnd() : nullptr;
  // Before a match the window shows it and tries again; later the player is told once.
  if (w && w->OnConnectionLost()) return;
  if (connectionLost_ || resultShown_) return;
  connectionLost_ = true;
  Hint(kHintNetworkFailed);
  // An own final score already sent can no longer be answered, so the result uses the last score
  // heard. A round still being played goes on, and GameOver then skips the exchange.
  if (ownFinal_) ShowResult(false);
}

void GameRoot::InitPlayerInfoPanel(const std::string& p1Path, const std::string& p2Path) {
  MatchSys* m = matchSys.Get();
  if (!m) throw std::runtime_error("GameRoot.InitPlayerInfoPanel: no MatchSys");
  m->InitPlayerInfoPanel(p1Path, p2Path);
}

void GameRoot::StartLua(LuaState&, const std::string&) {}

void GameRoot::OnQuit() {
  engine().log().Info("quit");
  net::ReqGameOver msg;
  msg.token = userToken;
  msg.roomId = matchSys ? matchSys->roomID : -1;
  // After a round its real scores, the winner's first; the fixed pair only when none was played.
  bool played = msg.roomId >= 0 && (scored_ || resultShown_);
  // Own 7 and opponent 12 are sent as winner 12 and loser 7. Being ordered by size, the pair does
  // not say which player won.
  msg.winnerScore = played ? std::max(ownScore_, oppScore_) : kQuitWinnerScore;
  msg.loserScore = played ? std::min(ownScore_, oppScore_) : kQuitLoserScore;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(msg));
}

}  // namespace mg
