// LuaLoop and the beats; LuaFunctionRef lifetimes.
#include "LuaTestSupport.h"
#include "platform/lua/LuaLoop.h"

namespace mg::test {
namespace {

struct LoopTest : LuaFixture {};

// The object given to Add comes back as the handler's first argument, so dt and unscaled move one
// place to the right. Handlers added without an object get the times first, as the fixed one does
// with fdt.
TEST_F(LoopTest, BeatsGetTheFrameTimes) {
  Entity* host = engine->CreateEntity("Host");
  host->AddComponent<LuaLoop>()->Bind(*lua);
  Run(R"LUA(
    log = {}
    local obj = {tag = "obj"}
    UpdateBeat:Add(function(self, dt, unscaled) log[#log + 1] = string.format("update %s %.3f %.3f", self.tag, dt, unscaled) end, obj)
    LateUpdateBeat:Add(function() log[#log + 1] = "late" end)
    FixedUpdateBeat:Add(function(fdt) log[#log + 1] = string.format("fixed %.3f", fdt) end)
  )LUA");
  // Set before the first step so that both frames scale 0.1 to 0.05, while the unscaled argument
  // stays 0.100.
  engine->time().timeScale = 0.5;
  Step(1, 0.1);   // starts the loop: no physics step before the first update
  Step(1, 0.1);   // 0.05 scaled seconds plus 0.01 left from the first frame: three steps
  // Fixed steps come before the update of their frame, and late comes after it. The 0.06 seconds
  // waiting in the second frame make three steps of 0.020.
  Run(R"LUA(
    local want = {"update obj 0.050 0.100", "late", "fixed 0.020", "fixed 0.020", "fixed 0.020", "update obj 0.050 0.100", "late"}
    assert(#log == #want, table.concat(log, "|"))
    for i = 1, #want do assert(log[i] == want[i], table.concat(log, "|")) end
  )LUA");
}

TEST_F(LoopTest, TheLoopRemovesItselfWhenBeatsAreMissing) {
  Entity* host = engine->CreateEntity("Host");
  auto* loop = host->AddComponent<LuaLoop>();
  loop->Bind(*lua);
  // Losing one of the three events is enough; the component is gone after one step although the
  // other two still exist.
  Run("LateUpdateBeat = nil");
  Step();
  EXPECT_EQ(host->GetComponent<LuaLoop>(), nullptr);
  EXPECT_TRUE(log->Contains("LuaLoop: the Lua events UpdateBeat, LateUpdateBeat and FixedUpdateBeat are missing; the loop removes itself"));
  // Never bound: the same.
  Entity* other = engine->CreateEntity("Other");
  other->AddComponent<LuaLoop>();
  Step();
  EXPECT_EQ(other->GetComponent<LuaLoop>(), nullptr);
}

TEST_F(LoopTest, AFailingHandlerIsReportedAndTheOthersRun) {
  engine->CreateEntity("Host")->AddComponent<LuaLoop>()->Bind(*lua);
  Run(R"LUA(
    ran = 0
    UpdateBeat:Add(function() error("beat failed") end)
    UpdateBeat:Add(function() ran = ran + 1 end)
  )LUA");
  Step(2);
  Run("assert(ran == 2, ran)");
  EXPECT_EQ(log->Count(""), 0);
  int errors = 0;
  for (auto& l : log->Lines())
    if (l.severity == Severity::Error && l.text.rfind("test.lua:3: beat failed\nstack traceback:", 0) == 0) ++errors;
  EXPECT_EQ(errors, 1) << "the same error again within a second is counted, not logged again";
  EXPECT_EQ(engine->scriptErrors().count(), 2);
}

TEST_F(LoopTest, EventsAddRemoveWhileFiring) {
  // Changes made while an event fires leave that round intact: b still runs after a removes
  // itself, and a handler added by c waits for the next round. Three handlers remain after the
  // first round (b, c and one late); c adds another in the second, giving four.
  Run(R"LUA(
    local e = event("Custom")
    local seen = {}
    local function a() seen[#seen + 1] = "a"; e:Remove(a) end
    local function b(self) seen[#seen + 1] = self end
    local function c() seen[#seen + 1] = "c"; e:Add(function() seen[#seen + 1] = "late" end) end
    e:Add(a); e:Add(b, "b"); e:Add(c)
    e()
    assert(table.concat(seen, ",") == "a,b,c", table.concat(seen, ","))
    assert(e:Count() == 3)
    e()
    assert(table.concat(seen, ",") == "a,b,c,b,c,late", table.concat(seen, ","))
    assert(e:Count() == 4)
    assert(e:Remove(b, "b") and not e:Remove(b, "b"))
    e:Clear()
    assert(e:Count() == 0)
    assert(tostring(e) == "Event (Custom)")
    assert(getmetatable(Event.New("x")) == Event)
  )LUA");
}

// The function is held only by C++: it lives while its holder lives.
struct Holder : Component {
  LuaFunctionRef fn;
};

TEST_F(LoopTest, FunctionRefReleasedWhenItsHolderDies) {
  LuaClass<Holder>(*lua, "Holder").Property("fn", &Holder::fn);
  Entity* e = engine->CreateEntity("H");
  auto* h = e->AddComponent<Holder>();
  lua_detail::PushAny(*lua, h);
  lua_setglobal(lua->L(), "holder");
  // The weak key does not keep f alive, and the local and the global holder are gone when the
  // chunk ends, so the reference in the component's fn is what holds the function.
  Run(R"LUA(
    weak = setmetatable({}, {__mode = "k"})
    local f = function() end
    weak[f] = true
    holder.fn = f
    holder = nil
  )LUA");
  auto count = [&] {
    // Objects with finalizers are freed in a later cycle than the one that finalizes them, hence
    // two full collections before counting.
    lua->DoString("collectgarbage('collect'); collectgarbage('collect'); n = 0; for _ in pairs(weak) do n = n + 1 end");
    lua_getglobal(lua->L(), "n");
    int n = int(lua_tonumber(lua->L(), -1));
    lua_pop(lua->L(), 1);
    return n;
  };
  EXPECT_EQ(count(), 1);
  engine->Destroy(e);
  Step();
  EXPECT_EQ(count(), 0);
}

TEST_F(LoopTest, FunctionRefOutlivesItsState) {
  Run("calls = 0; function f() calls = calls + 1 end");
  lua_getglobal(lua->L(), "f");
  LuaFunctionRef f(*lua, -1);
  lua_pop(lua->L(), 1);
  LuaFunctionRef copy = f;
  EXPECT_TRUE(copy == f);
  copy.Call();
  auto callback = ToFunction<void()>(f);
  callback();
  Run("assert(calls == 2)");
  // TearDown allows for a state that is already gone. From here on f, its copy and the callback
  // outlive the state they came from.
  lua.reset();
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(f.state(), nullptr);
  f.Call();               // nothing happens
  EXPECT_FALSE(f.TryCall());
  callback();
  LuaFunctionRef again = f;  // copies of a closed reference are empty
  EXPECT_FALSE(again.valid());
}

TEST_F(LoopTest, FunctionRefResultsAndConverters) {
  Run("function add(a, b) return a + b end; function bad() return 'x' end");
  lua_getglobal(lua->L(), "add");
  LuaFunctionRef add(*lua, -1);
  lua_getglobal(lua->L(), "bad");
  LuaFunctionRef bad(*lua, -1);
  lua_pop(lua->L(), 2);
  // 2 + 3.9 gives 5.9, which the int result cuts to 5.
  EXPECT_EQ(add.CallR<int>(2, 3.9), 5);
  auto f = ToFunction<float(float)>(add);
  EXPECT_THROW(bad.CallR<int>(), LuaError);
  // The same wrong result that makes CallR throw gives a zero value here.
  EXPECT_EQ(bad.TryCallR<int>(), 0);
  auto pred = ToFunction<bool()>(bad);
  EXPECT_FALSE(pred());
  EXPECT_TRUE(log->Contains("a Lua callback returned string where a number was expected"));
  auto g = ToFunction<float(float, float)>(add);
  EXPECT_FLOAT_EQ(g(1.5f, 2.0f), 3.5f);
}

}  // namespace
}  // namespace mg::test
