// Random calls into the Lua bridge: every registered class and member, with arguments of random
// kinds (nil, numbers, strings, booleans, tables, vectors, functions, live and destroyed
// objects). Whatever the script does, the binding answers with a value or a Lua error; a crash,
// a sanitizer report or a cast of freed memory is a finding.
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
  static mg::Engine engine(o);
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

  auto classes = lua.Classes();
  if (classes.empty()) return 0;
  while (!in.empty()) {
    uint8_t op = in.Next();
    if (op == 0xff) {
      engine.Step(1.0 / 60);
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
