#pragma once
#include <cstdint>
#include <memory>

#include "match/WindowRoot.h"

namespace mg {

struct Sprite;
class Material;

// The match result: both scores, win, loss or tie with crowns, icon and avatar highlights; it
// clears the game scene behind it.
class GameOverWnd : public WindowRoot {
 public:
  Ref<Image> winerIcon;
  Ref<TextLabel> score1, score2;
  Ref<TextLabel> reward1Text, reward2Text;
  Ref<Transform> p1Panel, p2Panel;
  std::shared_ptr<Material> winerMaterial, loserMaterial;
  std::shared_ptr<Sprite> winSprite, loseSprite, tieSprite;
  // Looked up under the panels at each GameOver.
  Ref<TextLabel> name1, name2;
  Ref<Image> head1, head2, crown1, crown2;

  enum class Outcome { Win, Loss, Tie };

  // s1: the player's own score, s2: the opponent's. The outcome follows the scores.
  void GameOver(std::int32_t s1, std::int32_t s2);
  // The same window with the outcome given (a round the opponent left is a win whatever the
  // scores). Traces "result> win|loss|tie OWN:OPP".
  void ShowResult(std::int32_t s1, std::int32_t s2, Outcome outcome);
};

}  // namespace mg
