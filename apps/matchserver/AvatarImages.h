#pragma once
#include <optional>
#include <string_view>

namespace mg::matchserver {

// The avatar PNGs built into the server: "male", "female" and "bot".
class AvatarImages {
 public:
  static std::optional<std::string_view> Find(std::string_view name);
};

}  // namespace mg::matchserver
