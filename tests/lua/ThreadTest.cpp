// A LuaFunctionRef dropped on another thread is released on the main thread.
#include <thread>

#include "LuaTestSupport.h"

namespace mg::test {
namespace {

// Drops the only C++ reference to a Lua function on a worker thread and checks, through a
// weak-keyed table, that the function stays alive until the next step of the engine.
struct ThreadTest : LuaFixture {};

TEST_F(ThreadTest, ReleaseFromAnotherThreadWaitsForTheMainThread) {
  Run("weak = setmetatable({}, {__mode = 'k'}); local f = function() end; weak[f] = true; held = f");
  lua_getglobal(lua->L(), "held");
  auto ref = std::make_unique<LuaFunctionRef>(*lua, -1);
  lua_pop(lua->L(), 1);
  Run("held = nil");
  std::thread([r = std::move(ref)]() mutable { r.reset(); }).join();
  EXPECT_EQ(engine->mainThread().Pending(), 1u);
  auto alive = [&] {
    // A full collection clears weak keys that nothing else holds, so n is 1 while the reference is
    // still registered and 0 after its release.
    lua->DoString("collectgarbage('collect'); n = 0; for _ in pairs(weak) do n = n + 1 end");
    lua_getglobal(lua->L(), "n");
    int n = int(lua_tonumber(lua->L(), -1));
    lua_pop(lua->L(), 1);
    return n;
  };
  EXPECT_EQ(alive(), 1);
  Step();
  EXPECT_EQ(alive(), 0);
}

}  // namespace
}  // namespace mg::test
