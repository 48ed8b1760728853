#pragma once
#include <string>
#include <vector>

namespace mg::cli {

// What `minigame check` finds in a game folder, before anything is packed or shipped: every
// scene and prefab builds and starts (component types, fields, sprites, clips, prefabs,
// onClick methods and entry files they name exist), the game's Lua files compile, the scripts,
// prefabs, sprites, clips and scenes the Lua files name by a literal exist, and the entry file
// defines the game's table. Each problem is one line "FILE: what".
struct GameCheckResult {
  std::vector<std::string> errors;
  int scenes = 0, prefabs = 0, scripts = 0;
};
GameCheckResult CheckGame(const std::string& gameDir);

}  // namespace mg::cli
