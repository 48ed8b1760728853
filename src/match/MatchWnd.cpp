/*
 * Runs the matchmaking window from login to the game scene. Init picks a token and sends the
 * login; StartMatch takes the server's answer, resets the counter and asks for a match;
 * MatchSuccess starts the routine that shows the opponent and loads the scene. Two clocks driven
 * by OnUpdate cover a bad connection: replyWait_ counts up while a login is unanswered, retryIn_
 * counts down to the next attempt, and a negative value means the clock is off. Once the game
 * scene is there, InitPlayerInfoPanel copies the cards into its panels.
 */
#include "match/MatchWnd.h"

#include <algorithm>

#include "minigame/GameRoot.h"
#include "net/MyTools.h"
#include "net/NetSvc.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"
#include "sdk/QVClient.h"
#include "sdk/QVDebugTokens.h"
#include "sdk/QVUserInfo.h"

namespace mg {

namespace {
// A panel child the panels must have: a scene without it is broken.
template <class T>
T& PanelPart(Transform& panel, const char* child) {
  Transform* t = panel.Find(child);
  T* c = t ? t->entity().GetComponent<T>() : nullptr;
  if (!c) throw std::runtime_error("MatchWnd.InitPlayerInfoPanel: panel '" + panel.entity().name() + "' has no " + child);
  return *c;
}

// A panel by path from a root, else by name (or trailing path) anywhere in the loaded scenes.
Entity* FindPanel(Engine& engine, const std::string& path) {
  // An empty path would match the end of every name, so it is turned away first.
  if (path.empty()) return nullptr;
  if (Entity* e = engine.Find(path)) return e;
  Entity* found = nullptr;
  engine.VisitActive([&](Entity& e) {
    if (found) return;
    std::string full = e.name();
    for (Transform* p = e.transform().parent(); p; p = p->parent()) full = p->entity().name() + "/" + full;
    // The tail must begin at a path boundary. With path "P1" and full name "Canvas/P1", the
    // character at 9 - 2 - 1 = 6 is '/', so it matches; "Canvas/XP1" does not. The size test comes
    // first so that the unsigned subtraction cannot wrap. The first match visited wins.
    if (full.size() >= path.size() && full.compare(full.size() - path.size(), path.size(), path) == 0 &&
        (full.size() == path.size() || full[full.size() - path.size() - 1] == '/'))
      found = &e;
  });
  return found;
}
}  // namespace

void MatchWnd::Init() {
  GameRoot* root = GameRoot::Instance.Get();
  netSvc = root ? root->netSvc : NetSvc::Instance;
  // A launch may pick one of the debug tokens ("matchPlayer" 1 to 6), so that two players on
  // one machine are two players to the server.
  const std::string* player = engine().LaunchArg("matchPlayer");
  // Exactly one character is accepted, so "12" falls through to the normal token. "3" gives index
  // '3' - '1' = 2, the third entry.
  if (player && player->size() == 1 && (*player)[0] >= '1' && (*player)[0] <= '6')
    GameRoot::userToken = std::string(kQVDebugTokens[static_cast<std::size_t>((*player)[0] - '1')]);
  else
    GameRoot::userToken = QVClient::Token(&engine());
  SendLogin(false);
}

// Sends the login over the present connection, or through Reconnect for a retry, and starts the
// reply clock at 0. Without a network service it returns before touching the clock, so no timeout
// follows.
void MatchWnd::SendLogin(bool reconnect) {
  net::ReqLogin login;
  login.token = GameRoot::userToken;
  NetSvc* n = netSvc.Get();
  if (!n) return;
  if (reconnect)
    n->Reconnect(net::MyTools::MsgToBytes(login));
  else
    n->SendMsg(net::MyTools::MsgToBytes(login));
  replyWait_ = 0;
}

// Shows the failure and schedules the next attempt. The current delay is used before it is
// doubled, so successive failures wait 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the maximum.
// StartMatch sets the delay back to the first value.
void MatchWnd::Failed() {
  replyWait_ = -1;
  if (GameRoot* root = GameRoot::Instance.Get()) root->Hint(GameRoot::kHintNetworkFailed);
  if (!waitTimeTxtP) FindStatusLabel();
  SetText(waitTimeTxtP.Get(), GameRoot::kHintNetworkFailed);
  retryIn_ = retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kMaxRetrySeconds);
}

bool MatchWnd::OnConnectionLost() {
  // False hands the loss to GameRoot, which then deals with it as a loss after the match.
  if (matched_) return false;
  // Ignoring repeated reports while an attempt is due keeps one failure from doubling the delay
  // twice.
  if (refused_ || retryIn_ >= 0) return true;  // already told; an attempt is due
  Failed();
  return true;
}

void MatchWnd::LoginRefused() {
  // With this set, a later connection loss no longer schedules an attempt. Both clocks are stopped
  // so that OnUpdate does not start one either.
  refused_ = true;
  replyWait_ = -1;
  retryIn_ = -1;
  if (!matched_) {
    if (!waitTimeTxtP) FindStatusLabel();
    SetText(waitTimeTxtP.Get(), GameRoot::kHintNetworkFailed);
  }
}

void MatchWnd::OnEnable() {
  // The old picture is cleared first, since the avatar is loaded by a routine and may arrive later
  // or, without a profile, not be requested at all.
  if (Image* head = selfHead.Get()) head->sprite.reset();
  auto& user = GameRoot::UserInfo;
  if (TextLabel* name = selfNameTxt.Get()) name->SetText(user ? user->userName : "");
  if (user && selfHead) StartRoutine(net::MyTools::SetSpriteByURL(selfHead, user->avatar, true));
}

// The status label is the TextLabel on the parent object of the seconds counter. The reference
// stays empty if the counter, its parent or that component is missing.
void MatchWnd::FindStatusLabel() {
  waitTimeTxtP.Reset();
  if (TextLabel* t = waitTimeTxt.Get())
    if (Transform* parent = t->transform().parent()) waitTimeTxtP = parent->entity().GetComponent<TextLabel>();
}

// Called when the login is answered: puts the window into its waiting state and then sends the
// match request with the same token.
void MatchWnd::StartMatch() {
  // The server answered: the next failure starts the waits from the shortest again.
  replyWait_ = -1;
  retryIn_ = -1;
  retryDelay_ = kFirstRetrySeconds;
  inMatch = true;
  waitTime = 0;
  waitTimer = 0;
  for (Transform* p : {player1.Get(), player2.Get()}) {
    if (!p) continue;
    Vec3 w = p->position();
    // Only x and z are forced, to -180 or 180 and 0; the height set in the scene is kept.
    p->SetPosition({p == player1.Get() ? -180.f : 180.f, w.y, 0});
  }
  SetText(waitTimeTxt.Get(), "0S");
  FindStatusLabel();
  SetText(waitTimeTxtP.Get(), "匹配中···");
  SetActive(waitingAni.Get(), true);
  SetActive(matchSuccessObj.Get(), false);
  if (Image* h = opponentHead.Get()) h->SetEnabled(false);
  if (TextLabel* n = opponentNameTxt.Get()) n->SetEnabled(false);
  net::ReqMatch req;
  req.token = GameRoot::userToken;
  if (NetSvc* n = netSvc.Get()) n->SendMsg(net::MyTools::MsgToBytes(req));
}

void MatchWnd::OnUpdate() {
  if (engine().input().GetKeyDown("a")) RunOpponent(LoadOpponentInfo(testHeadURL, "?", 1));
  if (replyWait_ >= 0 || retryIn_ >= 0) {
    // Unscaled time keeps the timeout and the retries running when game time is slowed or stopped.
    // The waiting counter below uses scaled time.
    double dt = engine().time().unscaledDeltaTime;
    if (replyWait_ >= 0 && (replyWait_ += dt) >= kReplySeconds) Failed();
    if (retryIn_ >= 0 && (retryIn_ -= dt) <= 0) {
      // Cleared before sending, so that one countdown gives one attempt.
      retryIn_ = -1;
      SendLogin(true);
    }
  }
  if (!inMatch) return;
  waitTime += float(engine().time().deltaTime);
  auto n = static_cast<std::int32_t>(waitTime);
  // The label is rewritten only when the whole second changes: 1.9 still shows 1S, and 2.0 changes
  // it to 2S.
  if (n != waitTimer) {
    waitTimer = n;
    SetText(waitTimeTxt.Get(), std::to_string(n) + "S");
  }
}

void MatchWnd::MatchSuccess(const std::string& url, const std::string& name, std::int32_t gender) {
  // From here on connection losses belong to GameRoot, and both clocks are stopped so that no
  // retry can disturb the match.
  matched_ = true;
  replyWait_ = -1;
  retryIn_ = -1;
  RunOpponent(LoadOpponentInfo(url, name, gender));
}

void MatchWnd::RunOpponent(Routine r) {
  // Two routines running together would both write the opponent card and both load the game scene.
  if (opponent_ && !opponent_.Done()) engine().routines().Stop(opponent_);
  opponent_ = StartRoutine(std::move(r));
}

// The strings are taken by value because the routine outlives the caller's references at its first
// co_await.
Routine MatchWnd::LoadOpponentInfo(std::string oppoentHeadURL, std::string opponentName, std::int32_t gender) {
  // The card stays hidden and the counter keeps running until the avatar request has finished.
  co_await net::MyTools::SetSpriteByURL(opponentHead, oppoentHeadURL, false);
  if (Image* h = opponentHead.Get()) h->SetEnabled(true);
  SetActive(waitingAni.Get(), false);
  inMatch = false;
  SetText(waitTimeTxt.Get(), "");
  // A match can come without a wait before it (no StartMatch): the label is looked up then.
  if (!waitTimeTxtP) FindStatusLabel();
  SetText(waitTimeTxtP.Get(), "匹配成功");
  if (TextLabel* n = opponentNameTxt.Get()) {
    n->SetText(opponentName);
    n->SetEnabled(true);
  }
  SetActive(matchSuccessObj.Get(), true);
  if (Animator* a = entity().GetComponent<Animator>()) a->Play("MatchSuccess");
  // The root keeps the opponent's data for the game scene; InitPlayerInfoPanel later reads the
  // gender mark back from it. A gender of 1 gives manSprite, any other value womanSprite.
  if (GameRoot* root = GameRoot::Instance.Get()) {
    root->playerInfo2.playerName = opponentName;
    root->playerInfo2.avatarSprite = opponentHead ? opponentHead->sprite : nullptr;
    root->playerInfo2.genderSprite = gender == 1 ? manSprite : womanSprite;
  }
  // Leaves the success display up for a second, then hides the window only after the scene load
  // has completed.
  co_await WaitSeconds(1);
  co_await WaitFor(engine().scenes().LoadSceneAsync(kGameScene));
  entity().SetActive(false);
}

// A panel that is not found is skipped, but a found panel lacking Head, Name or Gender throws
// through PanelPart. Pictures and names come from this window's own cards, so those must be filled
// before the call.
void MatchWnd::InitPlayerInfoPanel(const std::string& p1, const std::string& p2) {
  // The own mark follows the profile's gender; the opponent's was chosen when the match came.
  auto& user = GameRoot::UserInfo;
  std::shared_ptr<Sprite> ownGender = user && user->gender == 1 ? manSprite : womanSprite;
  GameRoot* root = GameRoot::Instance.Get();
  if (Entity* e = FindPanel(engine(), p1)) {
    PanelPart<Image>(e->transform(), "Head").sprite = selfHead ? selfHead->sprite : nullptr;
    PanelPart<TextLabel>(e->transform(), "Name").SetText(selfNameTxt ? selfNameTxt->text() : "");
    PanelPart<Image>(e->transform(), "Gender").sprite = ownGender;
  }
  if (Entity* e = FindPanel(engine(), p2)) {
    PanelPart<Image>(e->transform(), "Head").sprite = opponentHead ? opponentHead->sprite : nullptr;
    PanelPart<TextLabel>(e->transform(), "Name").SetText(opponentNameTxt ? opponentNameTxt->text() : "");
    PanelPart<Image>(e->transform(), "Gender").sprite = root ? root->playerInfo2.genderSprite : womanSprite;
  }
}

}  // namespace mg
