/*
 * Packs a game folder into a scene bundle, a Lua bundle and a config.txt that names them. Pack
 * first checks what it can without writing: the arguments, the scene and its script, then the
 * problems that CheckGame finds. After that it gathers the contents of both bundles, and it
 * creates the output folder last, so a refused game leaves nothing behind. Bad arguments end in a
 * thrown UsageError, a game with problems in exit status 1.
 */
#include <cstdio>
#include <filesystem>

#include "Cli.h"
#include "GameCheck.h"
#include "GameSetup.h"
#include "platform/assets/AssetBundleWriter.h"
#include "platform/assets/Resources.h"

namespace mg::cli {

namespace fs = std::filesystem;

namespace {
const char* kUsage =
    "usage: minigame pack GAME_DIR OUT_DIR [--scene NAME]\n"
    "\n"
    "Builds what a host hands the module: OUT_DIR/<game>_scene.bundle (every scene of Scenes/\n"
    "and the game's resources), OUT_DIR/<game>_lua.bundle (the Lua scripts of Resources/Lua) and\n"
    "OUT_DIR/config.txt naming both, the scene and the script NAME. NAME defaults to the game's\n"
    "main scene. Every file is written whole or not at all. The checks of 'minigame check' run\n"
    "first: a game with problems is not packed (exit status 1).\n";
}  // namespace

int Pack(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto sceneOpt = args.Value("--scene");
  auto rest = args.Rest();
  if (rest.size() != 2) throw UsageError("needs GAME_DIR and OUT_DIR");
  fs::path game = rest[0], out = rest[1];
  if (!fs::is_directory(game)) throw UsageError("no game folder '" + game.string() + "'");
  std::string scene = sceneOpt.value_or(MainScene(game.string()));
  // The name becomes part of two file names, so slashes are refused. It is also a value in
  // config.txt, where '#' follows the entry's number and a newline ends the entry.
  if (scene.empty() || scene.find_first_of("/\\#\n") != std::string::npos) throw UsageError("bad scene name '" + scene + "'");
  auto sceneText = ReadFile((game / "Scenes" / (scene + ".json")).string());
  if (!sceneText) throw UsageError("no scene '" + scene + "' in " + (game / "Scenes").string());
  fs::path lua = game / "Resources" / "Lua";
  if (!fs::exists(lua / (scene + ".lua"))) throw UsageError("no script " + (lua / (scene + ".lua")).string());
  // A bundle that cannot load fails on the player's device; it fails here instead.
  {
    // Trailing slashes go, so that the messages show games/foo for games/foo//; a lone "/" stays.
    std::string dir = game.string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    GameCheckResult check = CheckGame(dir);
    if (!check.errors.empty()) {
      ReportCheck(dir, check);
      std::fprintf(stderr, "minigame pack: %s not packed: fix the problems above (minigame check %s)\n", dir.c_str(), dir.c_str());
      return 1;
    }
  }

  // The absolute path gives a name even to a relative GAME_DIR. For "." in /work/foo the
  // normalized path is /work/foo/, whose filename is empty; the parent of /work/foo/. then yields
  // foo.
  std::string base = fs::absolute(game).lexically_normal().filename().string();
  if (base.empty()) base = fs::absolute(game).parent_path().filename().string();
  std::string sceneBundle = base + "_scene.bundle", luaBundle = base + "_lua.bundle";

  AssetBundleWriter scenes;
  // Every scene travels: the main one may load the others by name (a match scene, a level).
  for (auto& entry : fs::directory_iterator(game / "Scenes")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    auto text = ReadFile(entry.path().string());
    if (!text) throw std::runtime_error("cannot read " + entry.path().string());
    scenes.Add("Scenes/" + entry.path().filename().string(), *text);
  }
  for (auto& entry : fs::recursive_directory_iterator(game / "Resources")) {
    if (!entry.is_regular_file()) continue;
    // Keys are relative to Resources and use forward slashes on every platform, which the "Lua/"
    // prefix test below relies on.
    std::string rel = fs::relative(entry.path(), game / "Resources").generic_string();
    if (rel.rfind("Lua/", 0) == 0) continue;  // scripts travel in the Lua bundle
    scenes.Add(rel, *ReadFile(entry.path().string()));
  }
  AssetBundleWriter scripts;
  scripts.AddDirectory(lua.string());

  fs::create_directories(out);
  scenes.Write((out / sceneBundle).string());
  scripts.Write((out / luaBundle).string());
  // Comes after both bundles, so that config.txt never names one that is still to be written. For
  // game foo and scene Main the entries are 1#foo_scene.bundle, 2#Main, 3#foo_lua.bundle and
  // 4#Main.
  WriteFileAtomic((out / "config.txt").string(), "1#" + sceneBundle + "\n2#" + scene + "\n3#" + luaBundle + "\n4#" + scene + "\n");
  std::printf("%s\n%s\n%s\n", (out / sceneBundle).c_str(), (out / luaBundle).c_str(), (out / "config.txt").c_str());
  return 0;
}

}  // namespace mg::cli
