#pragma once
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace mg {

class KnifeBase;
class CircleBase;
struct Prefab;

// The knife-throw game: a tap throws the knife in hand at the turning target, where it sticks
// and turns with it; a knife that has touched another knife flies off toward the centre.
class KnifeMain : public Component {
 public:
  static constexpr float kStep = 50;           // units a knife moves per physics step
  static constexpr float kStickDistance = 369;  // from the target's centre
  static constexpr float kFlyTurn = -100;       // degrees per physics step while flying
  static constexpr float kLandDistance = 10;    // from the origin, where a flying knife stops
  static constexpr const char* kKnifePath = "Canvas/Main/KnifeParent/knife";
  static constexpr const char* kCirclePath = "Canvas/Main/CircleBg";

  std::vector<Ref<KnifeBase>> KnifeLst;
  std::shared_ptr<Prefab> knifeTemplate;
  Ref<KnifeBase> knife;
  Ref<CircleBase> circle;
  Ref<Transform> KnifeParent;
  bool move = false;
  bool fly = false;

  // The knife in hand: the stored one, else the one at kKnifePath, else a new copy of the
  // template under KnifeParent.
  KnifeBase* Knife();
  CircleBase* Circle();

 protected:
  void OnStart() override;
  void OnFixedUpdate() override;

 private:
  KnifeBase* CopyTemplate();
  void KnifeMove();
};

}  // namespace mg
