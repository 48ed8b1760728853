#pragma once
#include <string_view>

namespace mg {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InSine, OutSine, InOutSine, OutBack };

// Maps linear progress 0..1 to eased progress; 0 and 1 map to themselves.
float Evaluate(Ease ease, float t);
// "Linear", "OutQuad", ... ; false when unknown.
bool ParseEase(std::string_view name, Ease& out);

}  // namespace mg
