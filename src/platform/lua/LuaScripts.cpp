// The script finder and the `require` searcher: where a script name is looked for (the download
// folder, the built-in resources, the search paths), running found files and chunks, and the
// loadfile, dofile and cjson a game's scripts reach them through.
#include <filesystem>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/NameSuggest.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaBoundedLib.h"
#include "platform/lua/LuaSandbox.h"
#include "platform/lua/LuaState.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace mg {

namespace {
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

namespace lua_detail {

// package.loaders entry: the module name with dots as folders, found like a script file.
int Searcher(lua_State* L) {
  LuaState* s = Self(L);
  size_t n = 0;
  const char* raw = luaL_checklstring(L, 1, &n);
  // Kept outside the block below, so the strings and the script are destroyed before lua_error
  // leaves the function, which need not run destructors.
  int status = 0;
  {
    std::string name(raw, n);
    // "lib.helper" becomes "lib/helper". A leading dot becomes a leading slash, which the next
    // check refuses.
    for (char& c : name)
      if (c == '.') c = '/';
    // FindScript itself accepts an absolute path, so a name that comes from a script has to pass
    // this check first.
    if (!LuaSandbox::AllowedScriptName(name)) {
      lua_pushfstring(L, "\n\tmodule name '%s' refused: scripts are found by relative name only", raw);
      return 1;
    }
    auto script = s->FindScript(name);
    if (!script) {
      // A loader that finds nothing returns a string, not an error; require joins these texts into
      // its own message. The places are listed in the order FindScript tries them, so the two must
      // change together.
      std::string file = name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0 ? name : name + ".lua";
      std::string text;
      if (s->engine().scriptDownloads()) text += "\n\tno file '" + s->DownloadDir() + file + "'";
      text += "\n\tno resource 'Lua/" + file + "'";
      // A near name among the game's scripts is most likely the one meant.
      text += DidYouMean(file, s->ScriptNames());
      for (auto& dir : s->searchPaths()) text += "\n\tno file '" + dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file + "'";
      lua_pushlstring(L, text.data(), text.size());
      return 1;
    }
    // The "@" tells Lua that the chunk name is a file name, so messages show it with a line
    // number. The watcher builds the same "@" + name to find the handlers a file added, so the two
    // forms must match.
    std::string chunk = "@" + script->name;
    status = luaL_loadbufferx(L, script->source.data(), script->source.size(), chunk.c_str(), "t");
    // Both branches remember the file, so a module that does not compile is tried again when it
    // changes. They pass the dotted name as require got it, because that is the key in
    // package.loaded which a reload looks up.
    if (status == 0)
      s->Running(*script, std::string(raw, n));
    else
      s->watcher().Ran(script->name, s->ScriptFile(*script), std::string(raw, n));
    if (status != 0) {
      std::string where = script->origin;
      lua_pushfstring(L, "error loading module '%s' from '%s':\n\t%s", raw, where.c_str(), lua_tostring(L, -1));
    }
  }
  if (status != 0) return lua_error(L);
  // The chunk is compiled but not run here: require calls it and stores its result in
  // package.loaded.
  return 1;
}

// loadfile(name) and dofile(name) through the script lookup: game files only, text only.
int LoadScript(lua_State* L) {
  LuaState* s = Self(L);
  size_t n = 0;
  const char* raw = luaL_checklstring(L, 1, &n);
  std::string name(raw, n);
  int status = 0;
  {
    std::optional<LuaState::Script> script;
    // A refused name and a missing file end the same way, as nil plus a message and not as an
    // error, which is how loadfile answers.
    if (LuaSandbox::AllowedScriptName(name)) script = s->FindScript(name);
    if (!script) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot find file '%s' (scripts are found by relative name only)", raw);
      return 2;
    }
    std::string chunk = "@" + script->name;
    status = luaL_loadbufferx(L, script->source.data(), script->source.size(), chunk.c_str(), "t");
  }
  if (status != 0) {
    lua_pushnil(L);
    // Moves the nil below the compiler's message, giving the pair nil, message.
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// Calls LoadScript as a plain C function on its own stack. That works because both closures carry
// the state as their first upvalue, which LoadScript reads from the closure now running.
int DoScript(lua_State* L) {
  lua_settop(L, 1);
  int top = lua_gettop(L);
  LoadScript(L);
  // A nil in the slot after the name means that LoadScript failed and left its message on top,
  // which lua_error raises as it is.
  if (lua_isnil(L, top + 1)) return lua_error(L);
  lua_settop(L, top + 1);
  LuaBoundedLib::Nested nested(L);  // a script may run itself
  lua_call(L, 0, LUA_MULTRET);
  // Counts what lies above the name: a script that returns two values leaves three on the stack,
  // and 3 - 1 = 2 are handed back.
  return lua_gettop(L) - top;
}

}  // namespace lua_detail

void LuaState::AddSearchPath(std::string dir) { searchPaths_.push_back(std::move(dir)); }

// The trailing slash is part of the result, since callers append the file name directly.
std::string LuaState::DownloadDir() const { return engine_.persistentDataPath() + "/Android/Lua/"; }

// The first copy found wins: the download folder when downloads are on, then the resources, then
// the search paths in the order they were added. So a downloaded file hides a built-in one of the
// same name. An absolute path is read as given, even with downloads off, and is looked for nowhere
// else.
std::optional<LuaState::Script> LuaState::FindScript(std::string_view name) const {
  std::string file(name);
  if (!EndsWith(file, ".lua")) file += ".lua";
  bool absolute = !file.empty() && file.front() == '/';
  if (absolute || engine_.scriptDownloads()) {
    std::string downloaded = absolute ? file : DownloadDir() + file;
    if (auto src = ReadFile(downloaded)) return Script{file, downloaded, std::move(*src)};
  }
  if (absolute) return std::nullopt;
  if (auto text = engine_.resources().LoadText("Lua/" + file)) return Script{file, "resource Lua/" + file, std::move(*text)};
  for (auto& dir : searchPaths_) {
    std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file;
    if (auto src = ReadFile(path)) return Script{file, path, std::move(*src)};
  }
  return std::nullopt;
}

void LuaState::DoFile(std::string_view name) {
  auto script = FindScript(name);
  if (!script) {
    std::string file(name);
    if (!EndsWith(file, ".lua")) file += ".lua";
    bool absolute = !file.empty() && file.front() == '/';
    std::string looked = "looked in:";
    if (absolute || engine_.scriptDownloads()) looked += "\n\t" + (absolute ? file : DownloadDir() + file);
    if (!absolute) {
      looked += "\n\tresource Lua/" + file;
      for (auto& dir : searchPaths_) looked += "\n\t" + dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file;
    }
    // The places searched go where ThrowCallError puts a traceback, so the message itself stays
    // one line.
    throw LuaError("cannot find file '" + file + "'" + DidYouMean(file, ScriptNames()), looked);
  }
  LuaStackGuard guard(L_, "running a file");
  int top = lua_gettop(L_);
  // The handler goes below the chunk, as ProtectedCall needs its index; with no results wanted,
  // the cut back to `top` removes it too.
  int handler = PushTraceback();
  std::string chunk = "@" + script->name;
  if (luaL_loadbufferx(L_, script->source.data(), script->source.size(), chunk.c_str(), "t") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    // Watched all the same: the fix of a file that never compiled runs when it is saved.
    watcher_.Ran(script->name, ScriptFile(*script));
    throw LuaError(msg);
  }
  // Remembered before the call, so a script that raises while it runs is still watched.
  Running(*script);
  ProtectedCall(top, handler, 0);
}

void LuaState::Running(const Script& script, const std::string& module) {
  // Which copy runs is the first thing an author asks when an edit seems ignored.
  engine_.log().Info("Lua: running " + script.origin);
  watcher_.Ran(script.name, ScriptFile(script), module);
}

// Gives names relative to their folder with forward slashes, the form FindScript builds, so they
// can be compared with a missed name. A file present in two folders appears twice.
std::vector<std::string> LuaState::ScriptNames() const {
  std::vector<std::string> out;
  auto collect = [&out](const std::string& dir) {
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return;
    // A few hundred entries are enough to find a typo; a huge folder is not walked whole.
    size_t seen = 0;
    // `seen` counts folders and other files too, and starts again for each root. The error code
    // ends the walk at an unreadable folder instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator() && seen < 512;
         it.increment(ec), ++seen) {
      if (it->path().extension() == ".lua") out.push_back(std::filesystem::relative(it->path(), dir, ec).generic_string());
    }
  };
  if (engine_.scriptDownloads()) collect(DownloadDir());
  if (!engine_.resources().root().empty()) collect(engine_.resources().root() + "/Lua");
  for (auto& dir : searchPaths_) collect(dir);
  return out;
}

// Turns an origin back into a path on disk: "resource Lua/Game.lua" becomes the resource root plus
// "/Lua/Game.lua", and other origins are paths already. The result is empty when the resource is
// no regular file there, and the watcher then ignores the script.
std::string LuaState::ScriptFile(const Script& script) const {
  static constexpr std::string_view kResource = "resource ";
  if (script.origin.rfind(kResource, 0) != 0) return script.origin;
  if (engine_.resources().root().empty()) return {};
  std::string path = engine_.resources().root() + "/" + script.origin.substr(kResource.size());
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void LuaState::DoString(std::string_view code, std::string_view chunkname) {
  LuaStackGuard guard(L_, "running a chunk");
  int top = lua_gettop(L_);
  int handler = PushTraceback();
  std::string chunk = "@";  // appended: "literal" + std::string&& trips GCC 12's -Wrestrict
  chunk.append(chunkname);
  if (luaL_loadbufferx(L_, code.data(), code.size(), chunk.c_str(), "t") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaError(msg);
  }
  ProtectedCall(top, handler, 0);
}

void LuaState::OpenCJson() {
  LuaStackGuard guard(L_, "opening cjson");
  int top = lua_gettop(L_);
  lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
  int loaded = lua_gettop(L_);
  const std::pair<const char*, lua_CFunction> mods[] = {{"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe}};
  for (auto& [name, open] : mods) {
    int handler = PushTraceback();
    lua_pushcfunction(L_, open);
    // Passing `loaded` as the top makes an error cut the stack back to that table. On success the
    // handler is removed, so the module lies directly above the table for lua_setfield.
    ProtectedCall(loaded, handler, 0, 1);
    lua_setfield(L_, loaded, name);
  }
  lua_settop(L_, top);
}

}  // namespace mg
