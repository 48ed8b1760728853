#include "minigame/GameRoot.h"

#include "match/GameOverWnd.h"
#include "match/MatchSys.h"
#include "minigame/LoadController.h"
#include "net/MyTools.h"
#include "net/NetSvc.h"
#include "net/ReqGameOver.h"
#include "net/ReqUpdateScore.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "sdk/QVUserInfo.h"

namespace mg {

Ref<GameRoot> GameRoot::Instance;
std::shared_ptr<QVUserInfo> GameRoot::UserInfo;
std::string GameRoot::userToken;
std::shared_ptr<Sprite> GameRoot::userHeadSprite;

void GameRoot::Init() {
  engine().DontDestroyOnLoad(&entity());
  if (!Instance) Instance = this;
  UserInfo = QVUserInfo::FetchUserInfo(&engine());
  for (Transform* child : std::vector<Transform*>(transform().children())) child->entity().SetActive(false);
  netSvc = entity().AddComponent<NetSvc>();
  netSvc->InitNet();
  matchSys = entity().AddComponent<MatchSys>();
  matchSys->Init();
  if (Transform* t = transform().Find("GameOverWnd")) gameOverWnd = t->entity().GetComponent<GameOverWnd>();
}

void GameRoot::ReqUpdateScore(int score1, int /*score2*/) {
  net::ReqUpdateScore msg;
  msg.msg = score1;
  msg.token = userToken;
  msg.roomId = matchSys ? matchSys->roomID : -1;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(msg));
}

void GameRoot::RspUpdateScore(int score1, int /*score2*/) {
  loadCtrl = engine().FindComponent<LoadController>();
  if (LoadController* l = loadCtrl.Get()) l->CallLuaFunction("Pipsling.UpdateScore", &entity(), score1);
}

void GameRoot::GameOver(int score1, int score2) {
  GameOverWnd* w = gameOverWnd.Get();
  if (!w) throw std::runtime_error("GameRoot.GameOver: no GameOverWnd under the root");
  w->GameOver(score1, score2);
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
  msg.winnerScore = kQuitWinnerScore;
  msg.loserScore = kQuitLoserScore;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(msg));
}

}  // namespace mg
