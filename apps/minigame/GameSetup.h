#pragma once
#include <optional>
#include <string>

namespace mg {
class Engine;
}

namespace mg::cli {

// The persistent data path: the option's value, else ~/.local/share/minigame.
std::string DataPath(const std::optional<std::string>& option);

// Reads "<game>/game.json" ({"mainScene": "Main"}); "Main" when absent.
std::string MainScene(const std::string& gameDir);

// Points the engine at a game folder (resources, scenes) and installs the module's
// components; errors go to stderr as "[E] text" lines, trace lines to stdout.
void SetUpEngine(Engine& engine, const std::string& gameDir, bool trace, const std::string& ads = "watched");

}  // namespace mg::cli
