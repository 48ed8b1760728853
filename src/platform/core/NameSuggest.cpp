#include "platform/core/NameSuggest.h"

#include <algorithm>
#include <cctype>

namespace mg {

namespace {
// Edit distance in half steps: a letter differing only in case costs 1, any other edit 2.
// Adjacent letters swapped count as one edit ("detlaTime").
int Distance(std::string_view a, std::string_view b) {
  size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = int(i) * 2;
  for (size_t j = 0; j <= m; ++j) d[0][j] = int(j) * 2;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      char x = a[i - 1], y = b[j - 1];
      int sub = x == y ? 0 : std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)) ? 1 : 2;
      int v = std::min({d[i - 1][j] + 2, d[i][j - 1] + 2, d[i - 1][j - 1] + sub});
      if (i > 1 && j > 1 && x == b[j - 2] && a[i - 2] == y) v = std::min(v, d[i - 2][j - 2] + 2);
      d[i][j] = v;
    }
  return d[n][m];
}
}  // namespace

std::string NearestName(std::string_view typed, const std::vector<std::string>& known) {
  // Names longer than any identifier an author types are not compared (the table is quadratic).
  constexpr size_t kLongest = 64;
  if (typed.empty() || typed.size() > kLongest) return {};
  int limit = 2 * std::clamp(int(typed.size()) / 3, 1, 3);
  std::string best;
  int bestDist = limit + 1;
  for (const std::string& k : known) {
    if (k == typed) return {};
    if (k.empty() || k.size() > kLongest) continue;
    if (int(k.size()) - int(typed.size()) > limit / 2 || int(typed.size()) - int(k.size()) > limit / 2) continue;
    int dist = Distance(typed, k);
    if (dist < bestDist || (dist == bestDist && k < best)) bestDist = dist, best = k;
  }
  return bestDist <= limit ? best : std::string();
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known) {
  std::string near = NearestName(typed, known);
  return near.empty() ? std::string() : " (did you mean '" + near + "'?)";
}

}  // namespace mg
