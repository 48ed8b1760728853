#pragma once
#include <string_view>

#include "platform/core/Math.h"

namespace mg {

// "#rrggbb" or "#rrggbbaa" (either case) as a colour; false for anything else.
inline bool ParseHexColor(std::string_view s, Color& out) {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  float v[4] = {0, 0, 0, 1};
  for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    v[k] = float(hi * 16 + lo) / 255.f;
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace mg
