#include <cstdio>
#include <filesystem>

#include "Cli.h"
#include "GameCheck.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame check GAME_DIR\n"
    "\n"
    "Checks a game folder as the module would meet it: every scene and prefab builds (the\n"
    "component types, fields, sprites, clips, prefabs and onClick methods they name exist),\n"
    "every Lua file compiles, the scripts, prefabs, sprites, clips and scenes the Lua files\n"
    "name by a literal exist, the entry files of the controller and the launcher exist, and the\n"
    "entry file defines the game's table Pipsling; each scene is built and runs one frame, in a\n"
    "scratch data folder. Prints one line per problem and exits with status 1 when there is any.\n"
    "'minigame pack' runs the same checks first.\n";
}  // namespace

int ReportCheck(const std::string& dir, const GameCheckResult& r) {
  for (auto& e : r.errors) std::fprintf(stderr, "%s/%s\n", dir.c_str(), e.c_str());
  if (!r.errors.empty()) {
    std::fprintf(stderr, "%s: %zu %s\n", dir.c_str(), r.errors.size(), r.errors.size() == 1 ? "error" : "errors");
    return 1;
  }
  std::printf("%s: ok (%d scenes, %d prefabs, %d scripts)\n", dir.c_str(), r.scenes, r.prefabs, r.scripts);
  return 0;
}

int Check(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto rest = args.Rest();
  if (rest.size() != 1) throw UsageError("needs GAME_DIR: minigame check GAME_DIR");
  std::string dir = rest[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!std::filesystem::is_directory(dir)) throw UsageError("no game folder '" + dir + "'");
  return ReportCheck(dir, CheckGame(dir));
}

}  // namespace mg::cli
