/*
 * Fills and shows the result window, then clears the active scene. GameOver derives the outcome
 * from the scores and hands over to ShowResult, which takes the outcome as given and can therefore
 * contradict them. Name, head and crown are required parts of both panels, while the icon and the
 * GameRoot data are optional.
 */
#include "match/GameOverWnd.h"

#include "minigame/GameRoot.h"
#include "platform/core/Engine.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

namespace {
// Throws with the panel and child named, so a wrongly built scene is reported by its missing part.
// A child without the wanted component counts as missing.
template <class T>
Ref<T> Part(const Ref<Transform>& panel, const char* child, const char* panelName) {
  Transform* p = panel.Get();
  if (!p) throw std::runtime_error(std::string("GameOverWnd.GameOver: ") + panelName + " is not set");
  Transform* t = p->Find(child);
  T* c = t ? t->entity().GetComponent<T>() : nullptr;
  if (!c) throw std::runtime_error(std::string("GameOverWnd.GameOver: ") + panelName + " has no " + child);
  return Ref<T>(c);
}
}  // namespace

void GameOverWnd::GameOver(std::int32_t s1, std::int32_t s2) {
  // Scores of 3 and 5 give a loss, and equal scores a tie.
  ShowResult(s1, s2, s1 > s2 ? Outcome::Win : s1 < s2 ? Outcome::Loss : Outcome::Tie);
}

void GameOverWnd::ShowResult(std::int32_t s1, std::int32_t s2, Outcome outcome) {
  entity().SetActive(true);
  SetText(score1.Get(), s1);
  SetText(score2.Get(), s2);
  SetText(reward1Text.Get(), "0");
  SetText(reward2Text.Get(), "0");
  // All six parts are resolved before the outcome is applied, so a missing one stops the call
  // ahead of the trace and the scene clearing.
  name1 = Part<TextLabel>(p1Panel, "Name", "p1Panel");
  head1 = Part<Image>(p1Panel, "Head", "p1Panel");
  crown1 = Part<Image>(p1Panel, "Crown", "p1Panel");
  name2 = Part<TextLabel>(p2Panel, "Name", "p2Panel");
  head2 = Part<Image>(p2Panel, "Head", "p2Panel");
  crown2 = Part<Image>(p2Panel, "Crown", "p2Panel");

  const bool win = outcome == Outcome::Win, loss = outcome == Outcome::Loss;
  engine().Trace(std::string("result> ") + (win ? "win " : loss ? "loss " : "tie ") + std::to_string(s1) + ":" +
                 std::to_string(s2));
  // A tie shows neither crown and gives both heads the loser material.
  crown1->SetEnabled(win);
  crown2->SetEnabled(loss);
  if (Image* icon = winerIcon.Get()) icon->sprite = win ? winSprite : loss ? loseSprite : tieSprite;
  head1->material = win ? winerMaterial : loserMaterial;
  head2->material = loss ? winerMaterial : loserMaterial;
  if (win || loss) head1->sprite = GameRoot::userHeadSprite;
  // Without a GameRoot, the opponent's head and name keep what they already show.
  if (GameRoot* root = GameRoot::Instance.Get()) {
    head2->sprite = root->playerInfo2.avatarSprite;
    name2->SetText(root->playerInfo2.playerName);
  }
  if (!win && !loss) engine().log().Info("GameOver,平局");

  // Destruction waits for the end of the frame, so every root present now is visited.
  if (Scene* active = engine().scenes().active())
    for (Entity* e : active->GetRootObjects()) engine().Destroy(e);
}

}  // namespace mg
