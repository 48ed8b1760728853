#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mg {

// The known name nearest to a mistyped one, for "did you mean" hints: the fewest single-letter
// edits (case counts as half an edit), within a third of the name's length (at least 1, at most
// 3). Empty when nothing is that near or when the name is itself known.
std::string NearestName(std::string_view typed, const std::vector<std::string>& known);

// " (did you mean 'X'?)" for the nearest known name, else empty.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known);

}  // namespace mg
