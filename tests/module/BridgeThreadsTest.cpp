// Game Lua states built and used on several threads at once (the JVM host, two engines in one
// process): registering the classes in one state must not touch what another state's casts read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "minigame/LuaBridge.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaState.h"

using namespace mg;

namespace {

namespace fs = std::filesystem;

// Calls through the bridge that cast: members of a base on derived objects, objects of derived
// classes as arguments of a base type, the component lookups by class name.
const char* kScript = R"LUA(
  local e = engine.CreateEntity("E", nil)
  local t = e.transform
  for i = 1, 40 do
    local trig = e:GetComponent("TriggerCheck") or e:AddComponent("TriggerCheck")
    trig.targetTag = "T" .. i
    assert(trig.transform == t and trig.entity == e and trig:GetComponent("Transform") == t)
    assert(t:GetComponent("TriggerCheck") == trig and t.entity:GetComponent("TriggerCheck") == trig)
    local anim = e:GetComponent("Animator") or e:AddComponent("Animator")
    assert(anim.isActiveAndEnabled and anim.name == "E")
    local child = engine.CreateEntity("C" .. i, t)
    assert(child.transform:IsChildOf(t) and child.transform.parent == t)
    local dest = child:AddComponent("DestroySelf")
    assert(dest.transform.parent == t and dest.enabled)
    dest.enabled = false
    assert(LuaTools.GetOverlapBoxTran(dest.transform, engine.Vec2(1, 1), 0) == nil)
  end
  assert(e:GetComponent("TriggerCheck").targetTag == "T40" and t.childCount == 40)
)LUA";

constexpr int kThreads = 4;
constexpr int kStatesPerThread = 3;

// Builds game states one after the other on its own engine; "" when every script ran.
std::string PlayStates(const fs::path& dir, std::barrier<>& start) {
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "game");
  EngineOptions o;
  o.persistentDataPath = (dir / "data").string();
  o.dataPath = (dir / "game").string();
  Engine engine(o);
  start.arrive_and_wait();
  for (int i = 0; i < kStatesPerThread; ++i) {
    Entity* owner = engine.CreateEntity("Controller");
    std::vector<std::string> paths;
    LuaLoop* loop = nullptr;
    std::unique_ptr<LuaState> lua = NewGameLuaState(*owner, paths, loop);
    try {
      lua->DoString(kScript, "threads.lua");
    } catch (const LuaError& e) {
      return e.what();
    }
    if (lua_gettop(lua->L()) != 0) return "values left on the Lua stack";
    engine.Destroy(owner);
    engine.Step(1.0 / 60);
  }
  return "";
}

TEST(BridgeThreads, GameStatesOnSeveralThreadsRegisterAndCastIndependently) {
  fs::path root = fs::temp_directory_path() / ("mg-bridge-threads-" + std::to_string(::getpid()));
  fs::remove_all(root);
  std::barrier start(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { errors[t] = PlayStates(root / std::to_string(t), start); });
  for (auto& t : threads) t.join();
  fs::remove_all(root);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;
}

}  // namespace
