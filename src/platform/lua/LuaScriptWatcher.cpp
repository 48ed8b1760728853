#include "platform/lua/LuaScriptWatcher.h"

#include <lua.hpp>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"

namespace mg {

namespace fs = std::filesystem;

void LuaScriptWatcher::Ran(const std::string& name, const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  auto mtime = fs::last_write_time(path, ec);
  if (ec) return;
  for (auto& f : files_)
    if (f.path == path) {
      f.mtime = mtime;
      return;
    }
  files_.push_back({name, path, mtime});
}

int LuaScriptWatcher::ReloadChanged() {
  int ran = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    std::error_code ec;
    auto mtime = fs::last_write_time(files_[i].path, ec);
    if (ec || mtime == files_[i].mtime) continue;
    files_[i].mtime = mtime;
    File f = files_[i];  // running the file may remember more files
    auto source = ReadFile(f.path);
    if (!source) continue;
    lua_State* L = state_.L();
    int top = lua_gettop(L);
    int handler = state_.PushTraceback();
    std::string chunk = "@" + f.name;
    if (luaL_loadbuffer(L, source->data(), source->size(), chunk.c_str()) != 0) {
      std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_settop(L, top);
      state_.ReportError(msg + "\n(" + f.name + " not reloaded: the previous version keeps running)");
      continue;
    }
    try {
      state_.ProtectedCall(top, handler, 0);
      state_.engine().log().Info("Lua: reloaded " + f.name);
      ++ran;
    } catch (const LuaError& e) {
      state_.ReportError(e.what());
    }
  }
  return ran;
}

}  // namespace mg
