#include "GameCheck.h"

#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "GameSetup.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"

namespace mg::cli {

namespace fs = std::filesystem;

namespace {

// A scratch data folder: a check never touches the player's settings or downloads.
struct ScratchData {
  fs::path path;
  ScratchData() {
    static int n = 0;
    path = fs::temp_directory_path() / ("minigame-check-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path);
  }
  ~ScratchData() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<fs::path> FilesUnder(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An engine on the game folder as `play` makes it, headless, with its problems collected.
struct CheckEngine {
  ScratchData data;
  std::unique_ptr<Engine> engine;
  std::vector<std::string> problems;
  int sink = -1;
  explicit CheckEngine(const std::string& gameDir) {
    EngineOptions o;
    o.persistentDataPath = data.path.string();
    o.dataPath = gameDir;
    o.scriptDownloads = false;
    o.seed = 1;
    engine = std::make_unique<Engine>(o);
    LoadGameFolder(*engine, gameDir);
    // Script errors, and the warnings that say a named thing is missing. Lines of other
    // threads (a scene's network service) are none of the check's business.
    auto main = std::this_thread::get_id();
    sink = engine->log().AddSink([this, main](Severity s, std::string_view text) {
      bool missing = text.find("unknown clip") != std::string_view::npos || text.find("which no component of") != std::string_view::npos ||
                     text.find("not found") != std::string_view::npos || text.find("no Lua file") != std::string_view::npos;
      if (s == Severity::Warning && missing && std::this_thread::get_id() == main) problems.emplace_back(text.substr(0, text.find('\n')));
    });
    engine->scriptErrors().AddListener([this](const std::string& text) {
      if (!text.empty()) problems.push_back(text.substr(0, text.find('\n')));
    });
  }
  ~CheckEngine() {
    engine->log().RemoveSink(sink);
    engine->scriptErrors().ClearListeners();
  }
};

// Scripts larger than this are compiled but not searched for names.
constexpr size_t kMaxScannedBytes = 4 << 20;

void CheckScript(const fs::path& file, const std::string& rel, const fs::path& game, GameCheckResult& out) {
  auto text = ReadFile(file.string());
  if (!text) {
    out.errors.push_back(rel + ": cannot be read");
    return;
  }
  lua_State* L = luaL_newstate();
  if (!L) return;
  std::string chunk = "@" + rel;
  if (luaL_loadbuffer(L, text->data(), text->size(), chunk.c_str()) != 0) out.errors.push_back(std::string(lua_tostring(L, -1)));
  lua_close(L);
  // Names written as literals: what they name must ship with the game.
  // A literal that is the whole argument ("Sprites/Dart/" .. n names no one file).
  // Names are short: bounded repeats keep the matcher's recursion small on any file.
  static const std::regex kNamed(
      R"((LoadPrefab|LoadSprite|PlayAudio|LoadScene)[ \t]{0,8}\([ \t]{0,8}["']([^"'\n]{1,200})["'][ \t]{0,8}\)|(require)[ \t]{0,8}\(?[ \t]{0,8}["']([^"'\n]{1,200})["'])");
  if (text->size() > kMaxScannedBytes) return;
  fs::path res = game / "Resources";
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  };
  int line = 1;
  auto from = text->cbegin();
  for (std::sregex_iterator it(text->begin(), text->end(), kNamed), end; it != end; ++it) {
    line += int(std::count(from, (*it)[0].first, '\n'));
    from = (*it)[0].first;
    bool req = (*it)[3].matched;
    std::string kind = req ? (*it)[3] : (*it)[1], name = req ? (*it)[4] : (*it)[2];
    std::string where = rel + ":" + std::to_string(line) + ": ";
    if (kind == "LoadPrefab" && !exists(res / (name + ".json")))
      out.errors.push_back(where + "prefab '" + name + "' not found (no Resources/" + name + ".json)");
    else if (kind == "LoadSprite" && !exists(res / (name + ".png")) && !exists(res / (name + ".jpg")))
      out.errors.push_back(where + "sprite '" + name + "' not found (no Resources/" + name + ".png)");
    else if (kind == "PlayAudio" && !exists(res / "Music" / (name + ".wav")) && !exists(res / "Music" / (name + ".ogg")))
      out.errors.push_back(where + "unknown clip '" + name + "' (no Resources/Music/" + name + ".wav or .ogg)");
    else if (kind == "LoadScene" && !exists(game / "Scenes" / (name + ".json")))
      out.errors.push_back(where + "scene '" + name + "' not found (no Scenes/" + name + ".json)");
    else if (kind == "require" && name != "cjson" && name != "cjson.safe") {
      std::string path = name;
      std::replace(path.begin(), path.end(), '.', '/');
      if (!exists(res / "Lua" / (path + ".lua"))) out.errors.push_back(where + "module '" + name + "' not found (no Resources/Lua/" + path + ".lua)");
    }
  }
}

}  // namespace

GameCheckResult CheckGame(const std::string& gameDir) {
  GameCheckResult out;
  fs::path game(gameDir);
  std::set<std::string> seen;
  // Each line starts with the file it is about, relative to the game folder.
  auto add = [&](const std::string& where, const std::vector<std::string>& problems) {
    for (std::string p : problems) {
      for (std::string prefix : {gameDir + "/", (game / "Scenes").string() + "/"})
        if (p.rfind(prefix, 0) == 0) p = (prefix == gameDir + "/" ? "" : "Scenes/") + p.substr(prefix.size());
      std::string line;
      if (p.rfind(where, 0) == 0)
        line = p;
      else if (where.rfind("Resources/", 0) == 0 && p.rfind(where.substr(10), 0) == 0)
        line = "Resources/" + p;
      else
        line = where + ": " + p;
      if (seen.insert(line).second) out.errors.push_back(line);
    }
  };

  // Scenes: each is built by an engine of its own, as the module builds it.
  for (auto& file : FilesUnder(game / "Scenes", ".json")) {
    ++out.scenes;
    std::string name = file.stem().string(), rel = "Scenes/" + file.filename().string();
    CheckEngine c(gameDir);
    try {
      // Built and started: creation runs the controller's entry file, the first frame the
      // loader's. Only script errors and missing names count, not a match server's absence.
      c.engine->scenes().LoadScene(name);
      c.engine->Step(1.0 / 60);
    } catch (const std::exception& e) {
      c.problems.insert(c.problems.begin(), std::string(e.what()).substr(0, std::string(e.what()).find('\n')));
    }
    add(rel, c.problems);
  }

  // Prefabs, built into a scene of their own.
  {
    CheckEngine c(gameDir);
    for (auto& file : FilesUnder(game / "Resources", ".json")) {
      std::string rel = fs::relative(file, game / "Resources").generic_string();
      if (rel.size() > 9 && rel.compare(rel.size() - 9, 9, ".mat.json") == 0) continue;
      ++out.prefabs;
      c.problems.clear();
      try {
        auto prefab = c.engine->resources().LoadPrefab(rel.substr(0, rel.size() - 5));
        if (!prefab)
          c.problems.push_back("cannot be read as a prefab");
        else if (Entity* e = SceneFile::Instantiate(*c.engine, *prefab))
          c.engine->Destroy(e);
      } catch (const std::exception& e) {
        c.problems.push_back(std::string(e.what()).substr(0, std::string(e.what()).find('\n')));
      }
      add("Resources/" + rel, c.problems);
    }
  }

  for (auto& file : FilesUnder(game / "Resources" / "Lua", ".lua")) {
    ++out.scripts;
    CheckScript(file, "Resources/Lua/" + fs::relative(file, game / "Resources" / "Lua").generic_string(), game, out);
  }
  return out;
}

}  // namespace mg::cli
