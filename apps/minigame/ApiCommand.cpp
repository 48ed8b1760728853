#include <cstdio>
#include <filesystem>

#include "Cli.h"
#include "GameSetup.h"
#include "module/ModuleLua.h"
#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaDefinitions.h"
#include "platform/lua/LuaState.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame api --lua-defs OUT_DIR\n"
    "\n"
    "Writes OUT_DIR/minigame.lua: definitions of the whole Lua API (the engine, the tweens and\n"
    "the module's classes) for the Lua language server, generated from the binding's own\n"
    "registry, so an editor completes names and flags typos before the game runs. The repository\n"
    "ships them in docs/lua-defs/; 'minigame new' writes a .luarc.json pointing at them.\n";
}  // namespace

// The definitions of a state registered as every game's state is.
std::string ModuleLuaDefinitions() {
  EngineOptions o;
  o.persistentDataPath = (std::filesystem::temp_directory_path() / "minigame-api-unused").string();
  Engine engine(o);
  LuaState lua(engine);
  RegisterLuaBridge(lua);
  return LuaDefinitions(lua);
}

int Api(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto out = args.Value("--lua-defs");
  if (auto rest = args.Rest(); !rest.empty()) throw UsageError("unexpected '" + rest.front() + "'");
  if (!out) throw UsageError("needs --lua-defs OUT_DIR");
  std::filesystem::create_directories(*out);
  std::string file = (std::filesystem::path(*out) / "minigame.lua").string();
  WriteFileAtomic(file, ModuleLuaDefinitions());
  std::printf("%s\n", file.c_str());
  return 0;
}

}  // namespace mg::cli
