// Random calls into the Lua bridge: every registered class and member, with arguments of random
// kinds (nil, numbers, strings, booleans, tables, vectors, functions, live and destroyed
// objects); random patterns for string.find, match, gmatch and gsub; calls that re-enter Lua
// through the bridge, listeners, replacements and comparators; and hierarchies built and moved
// at run time. Whatever the script does, the binding answers with a value or a Lua error; a
// crash, a sanitizer report, a cast of freed memory or a stack overflow is a finding.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "minigame/CollisionCheck.h"
#include "minigame/DestroySelf.h"
#include "minigame/TriggerCheck.h"
#include "module/ModuleLua.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaState.h"
#include "platform/physics/Collider2D.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  bool empty() const { return n == 0; }
};

const char* kHelper = R"LUA(
  local live, dead = ...
  return function(mode, target, key, ...)
    if mode == 0 then
      local m = target[key]
      if type(m) == "function" then return m(target, ...) end
      return m
    elseif mode == 1 then
      target[key] = (...)
    else
      local m = target[key]
      if type(m) == "function" then return m(...) end
      return m
    end
  end
)LUA";

// Pattern functions, re-entry and hierarchies, driven by a mode, two numbers and two strings.
const char* kAttacks = R"LUA(
  local pool = ...
  local fns = {string.find, string.match, string.gsub, string.gmatch}
  local function reenter(kind, n)
    if n <= 0 then return end
    if kind == 0 then ("x"):gsub(".", function() reenter(kind, n - 1) end)
    elseif kind == 1 then table.sort({2, 1}, function(a, b) reenter(kind, n - 1) return a < b end)
    elseif kind == 2 then coroutine.wrap(function() reenter(kind, n - 1) end)()
    elseif kind == 3 then
      local b = engine.CreateEntity("b"):AddComponent("Button")
      b:AddListener(function() reenter(kind, n - 1) end)
      b:Click()
    else tostring(setmetatable({}, {__tostring = function() reenter(kind, n - 1) return "" end})) end
  end
  return function(mode, a, b, s, p)
    if mode == 0 then
      local f = fns[a % #fns + 1]
      if f == string.gmatch then for x in f(s, p) do end
      elseif f == string.gsub then f(s, p, b % 2 == 0 and "%0%1" or function(...) return ... end)
      else f(s, p, b % 7 - 3) end
    elseif mode == 1 then
      reenter(a % 5, b)
    else
      local t = pool[a % #pool + 1]
      local parent = type(t) == "userdata" and IsAlive(t) and t.transform or nil
      for i = 1, b do parent = engine.CreateEntity("n", parent).transform end
      local other = pool[b % #pool + 1]
      if parent and IsAlive(other) and other.transform then other.transform:SetParent(parent) end
      if parent then local _ = parent.path, parent.position end
    end
  end
)LUA";

void Populate(mg::Engine& engine, std::vector<mg::Object*>& objects) {
  for (int i = 0; i < 4; ++i) {
    mg::Entity* e = engine.CreateEntity("Obj" + std::to_string(i), i ? &engine.CreateEntity("Parent")->transform() : nullptr);
    objects.push_back(e);
    objects.push_back(&e->transform());
    objects.push_back(e->AddComponent<mg::Image>());
    objects.push_back(e->AddComponent<mg::Button>());
    objects.push_back(e->AddComponent<mg::BoxCollider2D>());
    objects.push_back(e->AddComponent<mg::AudioSource>());
    objects.push_back(e->AddComponent<mg::Animator>());
    objects.push_back(e->AddComponent<mg::CollisionCheck>());
    objects.push_back(e->AddComponent<mg::TriggerCheck>());
    objects.push_back(e->AddComponent<mg::DestroySelf>());
    mg::Entity* label = engine.CreateEntity("Label" + std::to_string(i), &e->transform());
    objects.push_back(label->AddComponent<mg::TextLabel>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("mg-fuzz-lua-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  Bytes in{data, size};
  mg::EngineOptions o;
  o.persistentDataPath = dir;
  o.dataPath = dir;
  o.limits.luaTimeBudget = 0.2;
  o.limits.luaMemoryCap = 64 << 20;
  // A fresh engine per input: a call that runs past its budget stops its game for good.
  mg::Engine engine(o);
  // What one input built goes with it; the engine itself is reused.
  struct Sweep {
    mg::Engine& e;
    ~Sweep() {
      e.tweens().KillAll();
      for (mg::Scene* s : e.scenes().Loaded()) {
        std::vector<mg::Entity*> roots(s->roots().begin(), s->roots().end());
        for (mg::Entity* r : roots) e.DestroyImmediate(r);
      }
      e.Step(1.0 / 60);
    }
  } sweep{engine};
  mg::LuaState lua(engine);
  mg::RegisterEngineApi(lua);
  mg::RegisterLuaBridge(lua);
  lua_State* L = lua.L();
  // The pool and the helper stay on the stack for the whole input; a state closes with none.
  struct ClearStack {
    lua_State* L;
    ~ClearStack() { lua_settop(L, 0); }
  } clearStack{L};

  std::vector<mg::Object*> objects;
  Populate(engine, objects);
  engine.Step(1.0 / 60);
  // Push every object once, then destroy half of them: Lua keeps the handles.
  lua_newtable(L);
  int pool = lua_gettop(L);
  for (size_t i = 0; i < objects.size(); ++i) {
    mg::lua_detail::PushAny(lua, objects[i]);
    lua_rawseti(L, pool, int(i + 1));
  }
  for (size_t i = 0; i < objects.size(); i += 2) engine.Destroy(objects[i]);
  engine.Step(1.0 / 60);
  objects.clear();  // raw pointers are no longer safe; only Lua's handles remain

  if (luaL_loadstring(L, kHelper) != 0) return 0;
  if (lua_pcall(L, 0, 1, 0) != 0) return 0;
  int helper = lua_gettop(L);
  if (luaL_loadstring(L, kAttacks) != 0) return 0;
  lua_pushvalue(L, pool);
  if (lua_pcall(L, 1, 1, 0) != 0) return 0;
  int attacks = lua_gettop(L);

  auto classes = lua.Classes();
  if (classes.empty()) return 0;
  while (!in.empty()) {
    uint8_t op = in.Next();
    if (op == 0xff) {
      engine.Step(1.0 / 60);
      continue;
    }
    if (op >= 0xf0) {
      // Subject and pattern from an alphabet that makes patterns mean something.
      const char* alphabet = "a%().*+-?[]^$bf1ws";
      auto text = [&] {
        std::string t(in.Next() % 24, 'a');
        for (char& c : t) c = alphabet[in.Next() % 18];
        return t;
      };
      int top = lua_gettop(L);
      lua_pushvalue(L, attacks);
      lua_pushinteger(L, op % 3);
      lua_pushinteger(L, in.Next());
      lua_pushinteger(L, in.Next());
      std::string subject = text(), pattern = text();
      lua_pushlstring(L, subject.data(), subject.size());
      lua_pushlstring(L, pattern.data(), pattern.size());
      lua.SupervisedPCall(5, 0, 0);
      lua_settop(L, top);
      continue;
    }
    const mg::LuaTypeInfo* cls = classes[in.Next() % classes.size()].second;
    auto members = lua.MemberNames(*cls);
    if (members.empty()) continue;
    const std::string& key = members[in.Next() % members.size()];
    int top = lua_gettop(L);
    lua_pushvalue(L, helper);
    int mode = op % 3;
    lua_pushinteger(L, mode);
    if (mode == 2) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, lua.ClassRecord(*cls).table);
    } else {
      lua_rawgeti(L, pool, int(in.Next() % lua_objlen(L, pool)) + 1);
    }
    lua_pushlstring(L, key.data(), key.size());
    int nargs = in.Next() % 5;
    for (int a = 0; a < nargs; ++a) {
      uint8_t kind = in.Next();
      switch (kind % 10) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushnumber(L, double(int8_t(in.Next())) * (kind & 0x80 ? 0.37 : 1)); break;
        case 2: lua_pushnumber(L, kind & 0x80 ? 1e300 : -0.0); break;
        case 3: {
          // Letters and dots: also dotted names for the members that call Lua by name.
          std::string s(in.Next() % 12, 'a');
          for (char& c : s) c = "abcdefgh.ijklmnopqrstuvwxyz."[in.Next() % 28];
          lua_pushlstring(L, s.data(), s.size());
          break;
        }
        case 4: lua_pushboolean(L, kind & 0x10); break;
        case 5: lua_newtable(L); break;
        case 6: mg::lua_detail::PushVec2(lua, L, {float(int8_t(in.Next())), float(int8_t(in.Next()))}); break;
        case 7: luaL_loadstring(L, "return ..."); break;
        case 8:
        case 9: lua_rawgeti(L, pool, int(in.Next() % lua_objlen(L, pool)) + 1); break;
      }
    }
    lua.SupervisedPCall(3 + nargs, 0, 0);
    lua_settop(L, top);
  }
  return 0;
}
