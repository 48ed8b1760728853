#pragma once
#include <memory>
#include <string>

namespace mg {

struct Sprite;

// The data of one player card.
struct PlayerInfo {
  std::shared_ptr<Sprite> avatarSprite;
  std::shared_ptr<Sprite> genderSprite;
  std::string playerName;
};

}  // namespace mg
