/*
 * Builds looping shake tweens from the fields on enable, first killing the previous pair so that
 * no endless tween is left without a handle.
 */
#include "effects/DOShake.h"

#include "platform/core/Engine.h"

namespace mg {

void DOShake::OnEnable() {
  KillShake();
  // The default is stored in the field itself, so later reads see it too.
  if (shakeValue == Vec3{0, 0, 0}) shakeValue = {0, 25, 0};
  TweenManager& tweens = engine().tweens();
  ShakeOptions pos;
  pos.strength = shakeValue;
  pos.vibrato = vibrato;
  pos.randomness = randomness;
  pos.snapping = snapping;
  pos.fadeOut = fadeOut;
  shakeTween = tweens.ShakePosition(transform(), duration, pos).SetLoops(-1);
  if (rotateValue != 0) {
    // Only Z turns a 2D object, so the strength goes there.
    ShakeOptions rot;
    rot.strength = {0, 0, float(rotateValue)};
    rot.vibrato = vibrato;
    rot.randomness = randomness;
    // The rotation shake fades regardless of the fadeOut field, which governs position alone.
    rot.fadeOut = true;
    shakeTween2 = tweens.ShakeRotation(transform(), duration, rot).SetLoops(-1);
  }
}

void DOShake::KillShake() {
  if (shakeTween.IsActive()) shakeTween.Kill();
  if (shakeTween2.IsActive()) shakeTween2.Kill();
  shakeTween = {};
  shakeTween2 = {};
}

}  // namespace mg
