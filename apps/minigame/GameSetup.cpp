#include "GameSetup.h"

#include <cstdio>
#include <filesystem>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "module/ModuleComponents.h"
#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"
#ifdef MG_JVM
#include "platform/host/JavaVm.h"
#include "platform/host/JniHost.h"
#endif

namespace mg::cli {

std::string DataPath(const std::optional<std::string>& option) { return option ? *option : DefaultPersistentDataPath(); }

std::string MainScene(const std::string& gameDir) {
  auto text = ReadFile(gameDir + "/game.json");
  if (!text) return "Main";
  Json j = SceneFile::Parse(*text, gameDir + "/game.json");
  if (j.is_object() && j.contains("mainScene") && j["mainScene"].is_string()) return j["mainScene"].get<std::string>();
  throw std::runtime_error(gameDir + "/game.json: \"mainScene\" must be a scene name");
}

bool ParseHostKind(const std::string& text, HostKind& out) {
  if (text == "process") out = HostKind::InProcess;
  else if (text == "jvm") out = HostKind::Jvm;
  else return false;
  return true;
}

void LoadGameFolder(Engine& engine, const std::string& gameDir, AdMode ads, HostKind kind) {
  engine.resources().SetRoot(gameDir + "/Resources");
  // A host folder may hold its launcher scene alone, without the Scenes/ folder of a game.
  std::error_code ec;
  bool scenesFolder = std::filesystem::is_directory(gameDir + "/Scenes", ec);
  engine.scenes().AddSource(SceneFile::Folder(scenesFolder ? gameDir + "/Scenes" : gameDir));
  RegisterModuleComponents(engine);
  SimulatedHostOptions host;
  host.ads = ads;
  if (kind == HostKind::InProcess) {
    InstallSimulatedHost(engine, host);
    return;
  }
#ifdef MG_JVM
  JavaVmOptions vm;
  vm.classPath = DefaultJavaClassPath();
  try {
    InstallJvmHost(engine, StartJavaVm(vm), host);
  } catch (const HostError& e) {
    throw std::runtime_error(std::string("--host jvm: ") + e.what() + " (class path: " + vm.classPath + "; MINIGAME_CLASSPATH sets it)");
  }
#else
  throw std::runtime_error("this build has no JVM host (MG_JVM=OFF)");
#endif
}

void SetUpEngine(Engine& engine, const std::string& gameDir, bool trace, AdMode ads, HostKind host) {
  engine.log().AddSink(Log::ConsoleSink());
  if (trace) engine.SetTraceSink([](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); });
  LoadGameFolder(engine, gameDir, ads, host);
}

}  // namespace mg::cli
