/*
 * Registers five component types of the match code with the component registry, each under a
 * string name and with pointers to the members that scenes may use. Register returns a builder, so
 * the Field and Method calls chained after it belong to that one type. The strings are separate
 * from the C++ identifiers: they have to keep matching the scene files when a member is renamed
 * here.
 */
#include "match/MatchRegistration.h"

#include "match/GameOverWnd.h"
#include "match/MatchSys.h"
#include "match/MatchWnd.h"
#include "match/PEListener.h"
#include "match/WinWnd.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/ui/Image.h"

namespace mg {

void RegisterMatchComponents(ComponentRegistry& r) {
  // WinWnd::Show throws when MoveTrans is unset, while a missing RewardTxt or OkBtn is skipped.
  r.Register<WinWnd>("WinWnd")
      .Field("MoveTrans", &WinWnd::MoveTrans)
      .Field("RewardTxt", &WinWnd::RewardTxt)
      .Field("OkBtn", &WinWnd::OkBtn)
      .Method("Hide", &WinWnd::Hide);
  r.Register<MatchSys>("MatchSys").Method("MatchStart", &MatchSys::MatchStart);
  // No fields: its callbacks are std::function members, which code attaches through
  // WindowRoot::OnClick and its siblings.
  r.Register<PEListener>("PEListener");
  // waitTimeTxtP is left out because FindStatusLabel derives it from the parent of waitTimeTxt.
  r.Register<MatchWnd>("MatchWnd")
      .Field("manSprite", &MatchWnd::manSprite)
      .Field("womanSprite", &MatchWnd::womanSprite)
      .Field("selfHead", &MatchWnd::selfHead)
      .Field("opponentHead", &MatchWnd::opponentHead)
      .Field("selfNameTxt", &MatchWnd::selfNameTxt)
      .Field("opponentNameTxt", &MatchWnd::opponentNameTxt)
      .Field("waitTimeTxt", &MatchWnd::waitTimeTxt)
      .Field("waitingAni", &MatchWnd::waitingAni)
      .Field("matchSuccessObj", &MatchWnd::matchSuccessObj)
      .Field("player1", &MatchWnd::player1)
      .Field("player2", &MatchWnd::player2)
      .Field("testHeadURL", &MatchWnd::testHeadURL)
      .Method("StartMatch", &MatchWnd::StartMatch);
  r.Register<GameOverWnd>("GameOverWnd")
      .Field("winerIcon", &GameOverWnd::winerIcon)
      .Field("score1", &GameOverWnd::score1)
      .Field("score2", &GameOverWnd::score2)
      .Field("reward1Text", &GameOverWnd::reward1Text)
      .Field("reward2Text", &GameOverWnd::reward2Text)
      .Field("p1Panel", &GameOverWnd::p1Panel)
      .Field("p2Panel", &GameOverWnd::p2Panel)
      .Field("winerMaterial", &GameOverWnd::winerMaterial)
      .Field("loserMaterial", &GameOverWnd::loserMaterial)
      .Field("winSprite", &GameOverWnd::winSprite)
      .Field("loseSprite", &GameOverWnd::loseSprite)
      .Field("tieSprite", &GameOverWnd::tieSprite);
}

}  // namespace mg
