#include "GameSetup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "minigame/ModuleComponents.h"
#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"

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

void SetUpEngine(Engine& engine, const std::string& gameDir, bool trace, const std::string& ads) {
  SimulatedHostOptions host;
  if (!ParseAdMode(ads, host.ads)) throw std::invalid_argument("--ads takes watched, unfinished, error or none, not '" + ads + "'");
  engine.log().AddSink(Log::ConsoleSink());
  engine.resources().SetRoot(gameDir + "/Resources");
  engine.scenes().AddSource(SceneFile::Folder(gameDir + "/Scenes"));
  if (trace) engine.SetTraceSink([](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); });
  RegisterModuleComponents(engine);
  InstallSimulatedHost(engine, host);
}

}  // namespace mg::cli
