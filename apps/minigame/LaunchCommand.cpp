#include <cstdio>

#include "Cli.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame launch DIR [the options of play]\n"
    "\n"
    "Acts as the host application: starts the game folder's launcher scene (default\n"
    "games/pipsling, scene \"Launcher\") and, after the first frame, sends LoadConfigInfo with\n"
    "DIR exactly as given to the launcher object. DIR holds config.txt and the two bundles\n"
    "(see 'minigame pack'); pass it with its trailing '/'. Writes nothing itself. The game\n"
    "folder needs only its launcher scene: the rest comes from the bundles.\n"
    "\n"
    "The options of play:\n";
}  // namespace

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
  return RunGame(
      args, [](Engine& e) { e.scenes().LoadScene("Launcher"); },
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
