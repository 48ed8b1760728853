/*
 * Holds the match record and room number and passes match events on to the matchmaking window.
 * GameRoot adds this component and calls Init, which wakes the window and starts its login;
 * StartMatch and MatchSuccess on the window are then reached through here. Window access goes
 * through the MatchWnd() lookup.
 */
#include "match/MatchSys.h"

#include "match/MatchWnd.h"
#include "minigame/GameRoot.h"
#include "platform/core/Entity.h"

namespace mg {

Ref<MatchSys> MatchSys::Instacne;

mg::MatchWnd* MatchSys::MatchWnd() {
  // Searched again whenever the reference is empty. Without a game root the search starts at this
  // object's own transform.
  if (!matchWnd) {
    GameRoot* root = GameRoot::Instance.Get();
    Transform* t = (root ? root->transform() : transform()).Find("MatchWnd");
    if (t) matchWnd = t->entity().GetComponent<mg::MatchWnd>();
  }
  return matchWnd.Get();
}

void MatchSys::Init() {
  if (!Instacne) Instacne = this;
  mg::MatchWnd* w = MatchWnd();
  if (!w) throw std::runtime_error("MatchSys.Init: no MatchWnd under the game root");
  // GameRoot::Init has switched all of its children off, so the window must be woken before its
  // own Init logs in.
  w->entity().SetActive(true);
  w->Init();
}

void MatchSys::MatchStart() {
  if (mg::MatchWnd* w = MatchWnd()) w->StartMatch();
}

void MatchSys::MatchSuccess(const net::RspMatch& rspMsg) {
  // The record and room are stored before the window lookup, so they are kept even if that lookup
  // throws. GameRoot treats a roomID of 0 or more as a real match.
  matchData = rspMsg;
  roomID = rspMsg.roomId;
  mg::MatchWnd* w = MatchWnd();
  if (!w) throw std::runtime_error("MatchSys.MatchSuccess: no MatchWnd under the game root");
  w->MatchSuccess(rspMsg.avatar.value_or(""), rspMsg.userName.value_or(""), rspMsg.gender);
}

void MatchSys::InitPlayerInfoPanel(const std::string& p1, const std::string& p2) {
  mg::MatchWnd* w = MatchWnd();
  if (!w) throw std::runtime_error("MatchSys.InitPlayerInfoPanel: no MatchWnd under the game root");
  w->InitPlayerInfoPanel(p1, p2);
}

}  // namespace mg
