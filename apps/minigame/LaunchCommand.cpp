#include <cstdio>
#include <memory>
#include <string_view>

#include "Cli.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame launch DIR [the options of play]\n"
    "\n"
    "Acts as the host application: starts the game folder's launcher scene (default\n"
    "games/pipsling, scene \"Launcher\") and, after the first frame, sends LoadConfigInfo with\n"
    "DIR exactly as given to the launcher object. DIR holds config.txt and the two bundles\n"
    "(see 'minigame pack'); pass it with its trailing '/'. Writes nothing itself. The game\n"
    "folder needs only its launcher scene: the rest comes from the bundles. Scripts are looked\n"
    "for in the data folder's download folder first (DATA/Android/Lua/, where the loader copies\n"
    "the bundle's script). A headless launch whose configuration, bundles or scene fail to load\n"
    "exits with status 1.\n"
    "\n"
    "The options of play:\n";
}  // namespace

void StartLauncher(Engine& e) {
  // A launch that loads nothing is a failed run: the loader's failures count as script
  // errors, so a headless launch of a broken bundle exits 1.
  // One failure, one count: the loader's "loadFail5:" line repeats a scene load's failure.
  // The lines come from the main thread (the loader's routine, the scene manager).
  auto lastScene = std::make_shared<std::string>();
  e.log().AddSink([&e, lastScene](Severity, std::string_view text) {
    constexpr std::string_view kScene = "Scene load failed: ", kRepeat = "JavaObject.loadFail5:";
    if (text.substr(0, kScene.size()) == kScene) *lastScene = text.substr(kScene.size());
    if (text.substr(0, kRepeat.size()) == kRepeat && text.substr(kRepeat.size()) == *lastScene) return;
    for (std::string_view failure : {kScene, std::string_view(" Velt File Not Found:"), std::string_view("Velt Read file failed:"),
                                     std::string_view("JavaObject.loadFail"), std::string_view("JavaObject.LoadFail")})
      if (text.substr(0, failure.size()) == failure) {
        e.scriptErrors().CountLogged(std::string(text));
        return;
      }
  });
  e.scenes().LoadScene("Launcher");
}

int Launch(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    // The option lines of play's own help, after its usage and description.
    std::string play = PlayOptionsHelp();
    size_t options = play.find("\n  --");
    // The match and replay options (the last ones) are play's alone.
    if (size_t match = play.find("  --match"); match != std::string::npos) play.erase(match);
    std::fputs(options == std::string::npos ? play.c_str() : play.c_str() + options + 1, stdout);
    return 0;
  }
  auto dir = args.Front();
  if (!dir) throw UsageError("needs the launch directory first: minigame launch DIR");
  std::string target = dir.value();
  // The loader joins DIR and "config.txt" as they stand, as the host's call does.
  if (target.back() != '/')
    std::fprintf(stderr, "minigame launch: warning: '%s' has no trailing '/'; the loader looks for '%sconfig.txt' (a host passes the directory with its separator)\n",
                 target.c_str(), target.c_str());
  RunSettings settings;
  settings.recordable = true;
  settings.startScene = "Launcher";
  settings.scriptDownloads = true;  // the loader copies the bundle's script there
  return RunGame(
      args,
      StartLauncher,
      [target](Engine& e) {
        Entity* launcher = e.Find("Launcher");
        if (!launcher) throw std::runtime_error("the launcher scene has no \"Launcher\" object");
        // As the embedding host's messages are: a replay sends it again before the same frame.
        if (e.recording().recording()) {
          std::string data;
          for (const char* f : {"Launcher", "LoadConfigInfo"}) RunRecording::AddField(data, f);
          RunRecording::AddField(data, target);
          e.recording().Note("message", data);
        }
        if (SendMessage(e, *launcher, "LoadConfigInfo", Json(target)) == 0)
          throw std::runtime_error("the \"Launcher\" object has no LoadConfigInfo");
      },
      settings);
}

}  // namespace mg::cli
