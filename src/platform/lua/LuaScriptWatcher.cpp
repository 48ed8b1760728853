#include "platform/lua/LuaScriptWatcher.h"

#include <lua.hpp>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"

namespace mg {

namespace fs = std::filesystem;

namespace {
// The chunk name a Lua function was defined in ("@Game.lua"), or nil.
int SourceOf(lua_State* L) {
  if (!lua_isfunction(L, 1)) return 0;
  lua_Debug ar;
  lua_pushvalue(L, 1);
  if (!lua_getinfo(L, ">S", &ar)) return 0;
  lua_pushstring(L, ar.source);
  return 1;
}

// Frame-beat handlers that the old version of a file added go before the new version runs, or
// every reload would add its per-frame work once more.
const char* kDropHandlers = R"(
local source, sourceOf = ...
for _, e in ipairs({UpdateBeat, LateUpdateBeat, FixedUpdateBeat}) do
  if type(e) == "table" and type(e.handlers) == "table" then
    local gone = {}
    for i = 1, e.n do
      local h = e.handlers[i]
      if not h.removed and sourceOf(h.fn) == source then gone[#gone + 1] = h end
    end
    for _, h in ipairs(gone) do e:Remove(h.fn, h.obj) end
  end
end
)";
}  // namespace

void LuaScriptWatcher::Ran(const std::string& name, const std::string& path, const std::string& module) {
  if (path.empty()) return;
  std::error_code ec;
  auto mtime = fs::last_write_time(path, ec);
  if (ec) return;
  for (auto& f : files_)
    if (f.path == path) {
      f.mtime = mtime;
      if (!module.empty()) f.module = module;
      return;
    }
  files_.push_back({name, path, module, mtime});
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
    LuaStackGuard guard(L, "reloading a file");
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
      int dropTop = lua_gettop(L);
      int dropHandler = state_.PushTraceback();
      luaL_loadstring(L, kDropHandlers);
      lua_pushstring(L, chunk.c_str());
      lua_pushcfunction(L, SourceOf);
      state_.ProtectedCall(dropTop, dropHandler, 2);
      state_.ProtectedCall(top, handler, 0, 1);
      if (!f.module.empty() && lua_istable(L, -1)) {
        int fresh = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(L, -1, f.module.c_str());
        if (lua_istable(L, -1)) {
          // Raw copies: a module table's own metamethods are not run by a reload.
          lua_pushnil(L);
          while (lua_next(L, fresh)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
          }
        } else {
          lua_pushvalue(L, fresh);
          lua_setfield(L, -3, f.module.c_str());
        }
      }
      lua_settop(L, top);
      state_.engine().log().Info("Lua: reloaded " + f.name);
      // The error the author just fixed leaves the panel.
      state_.engine().scriptErrors().Resolved();
      ++ran;
    } catch (const LuaError& e) {
      state_.ReportError(e.what());
    }
  }
  return ran;
}

}  // namespace mg
