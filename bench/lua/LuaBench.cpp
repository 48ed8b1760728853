// The bridge next to the same work bound by hand with the raw LuaJIT C API, in the same run:
// a method call, a property get and set from Lua, and a call by dotted name from C++; and members
// of a base reached through a derived object next to the class's own.
// Read the figures as ratios: bridge / hand-written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaEngineApi.h"
#include "../Paired.h"

namespace mg {
namespace {

class Counter : public Component {
 public:
  int value = 0;
  int Add(int n) { return value += n; }
};

// Its members are Counter's: every call and property casts the box to the base.
class LoudCounter : public Counter {};

constexpr int kCalls = 1000;

// --- the hand-written baseline --------------------------------------------------------------
Counter* CheckRaw(lua_State* L, int idx, const char* meta) { return *static_cast<Counter**>(luaL_checkudata(L, idx, meta)); }

int RawAdd(lua_State* L) {
  Counter* c = CheckRaw(L, 1, "RawCounterM");
  int n = int(luaL_checknumber(L, 2));
  lua_pushnumber(L, c->Add(n));
  return 1;
}

int RawIndex(lua_State* L) {
  Counter* c = CheckRaw(L, 1, "RawCounterP");
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "value") == 0) {
    lua_pushnumber(L, c->value);
    return 1;
  }
  return luaL_error(L, "no member '%s'", k);
}

int RawNewIndex(lua_State* L) {
  Counter* c = CheckRaw(L, 1, "RawCounterP");
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "value") == 0) {
    c->value = int(luaL_checknumber(L, 3));
    return 0;
  }
  return luaL_error(L, "no member '%s'", k);
}

void PushRaw(lua_State* L, Counter* c, const char* meta) {
  *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = c;
  luaL_getmetatable(L, meta);
  lua_setmetatable(L, -2);
}

struct Fixture {
  Engine engine;
  LuaState lua{engine};
  Counter* counter = engine.CreateEntity("C")->AddComponent<Counter>();
  LoudCounter* loud = engine.CreateEntity("L")->AddComponent<LoudCounter>();

  explicit Fixture(bool jit) {
    LuaClass<Counter>(lua, "Counter").Method<&Counter::Add>("Add", {"n"}).Property<&Counter::value>("value");
    LuaClass<LoudCounter>(lua, "LoudCounter").Base<Counter>();
    lua_State* L = lua.L();
    luaL_newmetatable(L, "RawCounterM");
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_newmetatable(L, "RawCounterP");
    lua_pushcfunction(L, RawIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    lua_detail::PushAny(lua, counter);
    lua_setglobal(L, "bridged");
    lua_detail::PushAny(lua, loud);
    lua_setglobal(L, "viaBase");
    PushRaw(L, counter, "RawCounterM");
    lua_setglobal(L, "rawM");
    PushRaw(L, counter, "RawCounterP");
    lua_setglobal(L, "rawP");
    // Game states have no `jit` library: the host switches the compiler.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | (jit ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
    lua.DoString(R"LUA(
      function callLoop(o) for i = 1, 1000 do o:Add(1) end end
      function getLoop(o) local s = 0; for i = 1, 1000 do s = s + o.value end; return s end
      function setLoop(o) for i = 1, 1000 do o.value = i end end
      Game = {}
      function Game.Tick(n) end
    )LUA");
  }
  void Run(const char* fn, const char* global) {
    lua_State* L = lua.L();
    lua_getglobal(L, fn);
    lua_getglobal(L, global);
    if (lua_pcall(L, 1, 0, 0) != 0) throw LuaError(lua_tostring(L, -1));
  }
};

void Loop(benchmark::State& st, const char* fn, const char* global) {
  Fixture f(st.range(0) != 0);
  for (auto _ : st) f.Run(fn, global);
  st.SetItemsProcessed(st.iterations() * kCalls);
  st.SetLabel(st.range(0) ? "jit" : "interpreter");
}

void BM_MethodCall_HandWritten(benchmark::State& st) { Loop(st, "callLoop", "rawM"); }
void BM_MethodCall_Bridge(benchmark::State& st) { Loop(st, "callLoop", "bridged"); }
void BM_PropertyGet_HandWritten(benchmark::State& st) { Loop(st, "getLoop", "rawP"); }
void BM_PropertyGet_Bridge(benchmark::State& st) { Loop(st, "getLoop", "bridged"); }
void BM_PropertySet_HandWritten(benchmark::State& st) { Loop(st, "setLoop", "rawP"); }
void BM_PropertySet_Bridge(benchmark::State& st) { Loop(st, "setLoop", "bridged"); }
BENCHMARK(BM_MethodCall_HandWritten)->Arg(1)->Arg(0);
BENCHMARK(BM_MethodCall_Bridge)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertyGet_HandWritten)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertyGet_Bridge)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertySet_HandWritten)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertySet_Bridge)->Arg(1)->Arg(0);

void BM_CallByName_RawLookupAndPcall(benchmark::State& st) {
  Fixture f(true);
  lua_State* L = f.lua.L();
  for (auto _ : st) {
    lua_getglobal(L, "Game");
    lua_getfield(L, -1, "Tick");
    lua_pushnumber(L, 1);
    if (lua_pcall(L, 1, 0, 0) != 0) throw LuaError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}
void BM_CallByName_Call(benchmark::State& st) {
  Fixture f(true);
  for (auto _ : st) f.lua.Call("Game.Tick", 1);
}
BENCHMARK(BM_CallByName_RawLookupAndPcall);
BENCHMARK(BM_CallByName_Call);

// The same pairs again, timed in alternation (Paired.h).
// A loop of the fixture run on two globals in alternation, in the mode the argument names.
void PairedLoop(benchmark::State& st, const char* loop, const char* baseline, const char* bridge) {
  Fixture f(st.range(0) != 0);
  Paired(st, [&] { f.Run(loop, baseline); }, [&] { f.Run(loop, bridge); });
  st.SetLabel(st.range(0) ? "jit" : "interpreter");
}

void BM_CallByName_Ratio(benchmark::State& st) {
  Fixture f(true);
  lua_State* L = f.lua.L();
  Paired(
      st,
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          lua_getglobal(L, "Game");
          lua_getfield(L, -1, "Tick");
          lua_pushnumber(L, 1);
          if (lua_pcall(L, 1, 0, 0) != 0) throw LuaError(lua_tostring(L, -1));
          lua_pop(L, 1);
        }
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) f.lua.Call("Game.Tick", 1);
      });
}
BENCHMARK(BM_CallByName_Ratio);

void BM_MethodCall_Ratio(benchmark::State& st) { PairedLoop(st, "callLoop", "rawM", "bridged"); }
void BM_PropertyGet_Ratio(benchmark::State& st) { PairedLoop(st, "getLoop", "rawP", "bridged"); }
void BM_PropertySet_Ratio(benchmark::State& st) { PairedLoop(st, "setLoop", "rawP", "bridged"); }
BENCHMARK(BM_MethodCall_Ratio)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertyGet_Ratio)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertySet_Ratio)->Arg(1)->Arg(0);

// Members of a base through a derived object, next to the same members on the class itself:
// the `ratio` is what the cast to the base adds.
void BM_MethodCall_BaseMemberRatio(benchmark::State& st) { PairedLoop(st, "callLoop", "bridged", "viaBase"); }
void BM_PropertyGet_BaseMemberRatio(benchmark::State& st) { PairedLoop(st, "getLoop", "bridged", "viaBase"); }
void BM_PropertySet_BaseMemberRatio(benchmark::State& st) { PairedLoop(st, "setLoop", "bridged", "viaBase"); }
BENCHMARK(BM_MethodCall_BaseMemberRatio)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertyGet_BaseMemberRatio)->Arg(1)->Arg(0);
BENCHMARK(BM_PropertySet_BaseMemberRatio)->Arg(1)->Arg(0);

// 1,000 sprites moved from Lua each frame through the bridge (`t.localPosition = Vec3(...)`),
// next to the same Lua maths writing into plain tables.
struct Sprites {
  Engine engine;
  LuaState lua{engine};
  explicit Sprites() {
    RegisterEngineApi(lua);
    lua.DoString(R"LUA(
      local Vec3 = engine.Vec3
      ts, ps = {}, {}
      for i = 1, 1000 do
        ts[i] = engine.CreateEntity("S" .. i).transform
        ps[i] = {}
      end
      local t = 0
      function moveBridge()
        t = t + 1 / 60
        for i = 1, 1000 do ts[i].localPosition = Vec3(math.cos(t + i) * 100, math.sin(t + i) * 100, 0) end
      end
      function moveTables()
        t = t + 1 / 60
        for i = 1, 1000 do ps[i].localPosition = Vec3(math.cos(t + i) * 100, math.sin(t + i) * 100, 0) end
      end
    )LUA");
  }
};

void SpritesLoop(benchmark::State& st, const char* fn) {
  Sprites s;
  lua_State* L = s.lua.L();
  for (auto _ : st) {
    lua_getglobal(L, fn);
    if (lua_pcall(L, 0, 0, 0) != 0) throw LuaError(lua_tostring(L, -1));
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
void BM_Sprites1000_PlainTables(benchmark::State& st) { SpritesLoop(st, "moveTables"); }
void BM_Sprites1000_Bridge(benchmark::State& st) { SpritesLoop(st, "moveBridge"); }
BENCHMARK(BM_Sprites1000_PlainTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1000_Bridge)->Unit(benchmark::kMicrosecond);

// The two in alternation: `ratio` is bridge / plain tables. The budget is twice a 2D framework's
// update of 1,000 sprites, measured at 2.6 times this same Lua without the bridge (21.7 against
// 8.3 us on one machine), so 5.2 times the plain tables.
void BM_Sprites1000_Ratio(benchmark::State& st) {
  Sprites s;
  lua_State* L = s.lua.L();
  auto run = [L](const char* fn) {
    lua_getglobal(L, fn);
    if (lua_pcall(L, 0, 0, 0) != 0) throw LuaError(lua_tostring(L, -1));
  };
  Paired(st, [&] { run("moveTables"); }, [&] { run("moveBridge"); });
  st.counters["budget_ratio"] = 5.2;
}
BENCHMARK(BM_Sprites1000_Ratio)->Unit(benchmark::kMicrosecond);

// What supervision costs compiled code: a compute loop in a plain LuaJIT state next to the same
// loop in a game state (time budget through the JIT profiler's line hooks, memory cap).
const char* kCompute = "local s = 0 for i = 1, 100000 do s = s + (i % 7) * 0.5 end return s";
void BM_Supervision_PlainState(benchmark::State& st) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, kCompute);
  for (auto _ : st) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != 0) throw LuaError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}
void BM_Supervision_GameState(benchmark::State& st) {
  Engine engine;
  LuaState lua(engine);
  lua_State* L = lua.L();
  luaL_loadstring(L, kCompute);
  for (auto _ : st) {
    lua_pushvalue(L, -1);
    if (lua.SupervisedPCall(0, 1, 0) != 0) throw LuaError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  st.SetLabel(lua.jitProfiled() ? "jit, profiler hooks" : "interpreter, count hook");
}
BENCHMARK(BM_Supervision_PlainState);
BENCHMARK(BM_Supervision_GameState);

}  // namespace
}  // namespace mg
