/*
 * Bends linear progress along a chosen curve and turns curve names into enum values. A new curve
 * needs an enum entry, a case in Evaluate and a row in kEaseNames, whose length is also fixed in
 * the header.
 */
#include "platform/tween/Ease.h"

#include "platform/core/NamedValues.h"

#include <cmath>

#include "platform/core/Math.h"

namespace mg {

float Evaluate(Ease e, float t) {
  // Both ends are exact for every curve, free of rounding from the sines and cubes.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return t * (2 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : (t - 1) * (2 * t - 2) * (2 * t - 2) + 1;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    // Overshoots before settling: t = 0.5 gives u = -0.5 and a result of about 1.088, so users of
    // the value must cope with more than 1.
    case Ease::OutBack: {
      const float c1 = 1.70158f, c3 = c1 + 1;
      float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
  }
  return t;
}

const std::pair<std::string_view, Ease> kEaseNames[11] = {
    {"Linear", Ease::Linear},         {"InQuad", Ease::InQuad},   {"OutQuad", Ease::OutQuad},
    {"InOutQuad", Ease::InOutQuad},   {"InCubic", Ease::InCubic}, {"OutCubic", Ease::OutCubic},
    {"InOutCubic", Ease::InOutCubic}, {"InSine", Ease::InSine},   {"OutSine", Ease::OutSine},
    {"InOutSine", Ease::InOutSine},   {"OutBack", Ease::OutBack}};

bool ParseEase(std::string_view n, Ease& out) { return ParseNamed(n, kEaseNames, out); }

}  // namespace mg
