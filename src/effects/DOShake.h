#pragma once
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/tween/TweenManager.h"

namespace mg {

// Shakes its object's position, and its rotation when rotateValue is not 0, in an endless loop
// while enabled. Field changes take effect at the next enable.
class DOShake : public Component {
 public:
  Vec3 shakeValue{0, 0, 0};  // a zero vector becomes (0, 25, 0) when the shake starts
  float duration = 1;        // seconds of one cycle
  int vibrato = 3;
  float randomness = 180;
  bool snapping = false;
  bool fadeOut = false;
  int rotateValue = 0;  // degrees about Z; 0: no rotation shake
  Tween shakeTween;
  Tween shakeTween2;

  // Kills both tweens without completing them: the object stays where the shake left it.
  void KillShake();

 protected:
  void OnEnable() override;
  void OnDisable() override { KillShake(); }
};

}  // namespace mg
