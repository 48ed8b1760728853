#include <cstdio>

#include "Cli.h"
#include "platform/assets/ComponentRegistry.h"
#include "platform/core/Engine.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame launch DIR [--game DIR] [--data DIR] [--headless] [--seconds S | --frames N]\n"
    "                       [--trace] [--autoplay] [--input FILE] [--ads MODE] [--screenshot FILE]\n"
    "                       [--host KIND]\n"
    "\n"
    "Acts as the host application: starts the game folder's launcher scene (default\n"
    "games/pipsling, scene \"Launcher\") and, after the first frame, sends LoadConfigInfo with\n"
    "DIR exactly as given to the launcher object. DIR holds config.txt and the two bundles\n"
    "(see 'minigame pack'); pass it with its trailing '/'. Writes nothing itself. Other\n"
    "options as for 'minigame play'.\n";
}  // namespace

int Launch(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto dir = args.Front();
  if (!dir) throw UsageError("needs the launch directory first: minigame launch DIR");
  std::string target = dir.value();
  return RunGame(
      args, [](Engine& e) { e.scenes().LoadScene("Launcher"); },
      [target](Engine& e) {
        Entity* launcher = e.Find("Launcher");
        if (!launcher) throw std::runtime_error("the launcher scene has no \"Launcher\" object");
        if (SendMessage(e, *launcher, "LoadConfigInfo", Json(target)) == 0)
          throw std::runtime_error("the \"Launcher\" object has no LoadConfigInfo");
      });
}

}  // namespace mg::cli
