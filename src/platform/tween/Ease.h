#pragma once
#include <string_view>
#include <utility>

namespace mg {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InSine, OutSine, InOutSine, OutBack };

// Maps linear progress 0..1 to eased progress; 0 and 1 map to themselves.
float Evaluate(Ease ease, float t);
// "Linear", "OutQuad", ... in any letter case; false when unknown.
bool ParseEase(std::string_view name, Ease& out);
extern const std::pair<std::string_view, Ease> kEaseNames[11];

}  // namespace mg
