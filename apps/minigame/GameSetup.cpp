#include "GameSetup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"

namespace mg::cli {

std::string DataPath(const std::optional<std::string>& option) {
  if (option) return *option;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/minigame";
}

std::string MainScene(const std::string& gameDir) {
  auto text = ReadFile(gameDir + "/game.json");
  if (!text) return "Main";
  Json j = SceneFile::Parse(*text, gameDir + "/game.json");
  if (j.is_object() && j.contains("mainScene") && j["mainScene"].is_string()) return j["mainScene"].get<std::string>();
  throw std::runtime_error(gameDir + "/game.json: \"mainScene\" must be a scene name");
}

void SetUpEngine(Engine& engine, const std::string& gameDir, bool trace) {
  engine.log().AddSink(Log::ConsoleSink());
  engine.resources().SetRoot(gameDir + "/Resources");
  engine.scenes().AddSource(SceneFile::Folder(gameDir + "/Scenes"));
  if (trace) engine.SetTraceSink([](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); });
}

}  // namespace mg::cli
