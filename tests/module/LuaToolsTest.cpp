// LuaTools, the bridge's static helpers, through real Lua scripts: overlap queries, button
// listeners, and the argument checks that never cast a destroyed object.
#include "ControllerFixture.h"
#include "minigame/LuaTools.h"
#include "platform/physics/Collider2D.h"
#include "platform/ui/Button.h"

using namespace mg;
using namespace mg::test;

// The array query counts the asking object's own collider in n but leaves its slot nil, so callers
// must loop to n and not rely on the # operator. With two hits n is 2 and slot 1 is nil; with no
// hit the result is nil, not an empty array.
TEST_F(Controller, OverlapQueries) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  Entity* self = engine->CreateEntity("Self");
  self->AddComponent<BoxCollider2D>()->size = {50, 50};
  Entity* other = engine->CreateEntity("Other");
  // At x = 400 this collider lies outside the 20-wide query around Self but within the 900-wide
  // one.
  other->transform().SetPosition({400, 0, 0});
  other->AddComponent<BoxCollider2D>()->size = {50, 50};
  other->SetLayer(0);
  // In the one-result query, moving Other to layer 1 makes the mask 1, whose set bit 0 selects
  // layer 0. It therefore finds Mate and passes over Other itself.
  lua.DoString(R"(
    local self = engine.Find("Self").transform
    local V = engine.Vec2
    local own = LuaTools.OverlapBoxTransArray(self, V(20, 20), 0)
    assert(own and own.n == 1 and own[1] == nil, "only its own collider: one empty slot")
    assert(LuaTools.OverlapBoxTransArray(self, V(10, 10), 0) ~= nil)
    local both = LuaTools.OverlapBoxTransArray(self, V(900, 20), 0)
    assert(both.n == 2 and both[1] == nil and both[2].entity.name == "Other")
    self.position = engine.Vec3(-800, 0, 0)
    assert(LuaTools.OverlapBoxTransArray(engine.Find("Other").transform, V(10, 10), 45).n == 1)
    local empty = engine.CreateEntity("Nothing").transform
    empty.position = engine.Vec3(0, -900, 0)
    assert(LuaTools.OverlapBoxTransArray(empty, V(10, 10), 0) == nil)
    assert(LuaTools.GetOverlapBoxTran(empty, V(10, 10), 0) == nil)
    -- the one-result query takes the layer number as its mask: layer 0 matches nothing
    local o = engine.Find("Other").transform
    assert(LuaTools.GetOverlapBoxTran(o, V(10, 10), 0) == nil)
    o.entity.layer = 1
    local mate = engine.CreateEntity("Mate")
    mate.transform.position = o.position
    mate:AddComponent("BoxCollider2D").size = V(10, 10)
    assert(LuaTools.GetOverlapBoxTran(o, V(10, 10), 0) == mate.transform, "mask 1 selects layer 0")
  )",
               "overlap");
  EXPECT_TRUE(Logged("Other"));
  EXPECT_TRUE(Logged("?:"));
  EXPECT_TRUE(Logged("?:Mate"));
}

TEST_F(Controller, ADestroyedObjectIsNeverCastToTheExpectedClass) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  Entity* gone = engine->CreateEntity("Gone");
  gone->AddComponent<BoxCollider2D>();
  // Globals, because locals would end with this chunk and the cases below run in chunks of their
  // own.
  lua.DoString("gone = engine.Find('Gone'); goneTransform = gone.transform", "setup");
  engine->Destroy(gone);
  // The step lets the destruction take effect, so that the Lua values refer to objects that are
  // gone.
  Frames(1);
  struct Case {
    const char* code;
    const char* message;
  };
  // Both a destroyed Entity and a destroyed Transform are tried, so a value of the right class is
  // refused too once its object is gone. The "bridge:1:" prefix is the chunk name given to
  // DoString plus the line of the call.
  const Case cases[] = {
      {"LuaTools.OverlapBoxTransArray(gone, engine.Vec2(1, 1), 0)",
       "bridge:1: LuaTools.OverlapBoxTransArray: argument 1 (trans) must be a Transform, got destroyed Entity"},
      {"LuaTools.OverlapBoxTransArray(goneTransform, engine.Vec2(1, 1), 0)",
       "bridge:1: LuaTools.OverlapBoxTransArray: argument 1 (trans) must be a Transform, got destroyed Transform"},
      {"GameRoot.StartLua(gone, coroutine.running(), 'x')",
       "bridge:1: GameRoot.StartLua: self must be a GameRoot, got destroyed Entity (call it with ':')"},
      {"GameRoot.StartLua(goneTransform, coroutine.running(), 'x')",
       "bridge:1: GameRoot.StartLua: self must be a GameRoot, got destroyed Transform (call it with ':')"},
  };
  for (const Case& c : cases) {
    // Caught by hand, since the exact message is compared; a call that raises nothing is recorded
    // as a failure and the loop goes on.
    try {
      lua.DoString(c.code, "bridge");
      ADD_FAILURE() << "no error: " << c.code;
    } catch (const LuaError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST_F(Controller, ButtonListenersFromLuaRunInOrder) {
  Boot();
  auto& lua = MiniGameController::Instance->luaState();
  // Passing nil or the CoinsText object must neither raise an error, which would make DoString
  // throw, nor get its listener run. The two listeners on ShopBtn are both kept, the second not
  // replacing the first.
  lua.DoString(R"(
    clicks = {}
    local btn = engine.Find("MiniGame/Main/ShopBtn")
    LuaTools.AddBtnLis(btn, function(o) clicks[#clicks + 1] = "a:" .. o.name end)
    LuaTools.AddBtnLis(btn, function(o) clicks[#clicks + 1] = "b" end)
    LuaTools.AddBtnLis(nil, function() error("never") end)
    LuaTools.AddBtnLis(engine.Find("MiniGame/CoinsText"), function() error("never") end)
  )",
               "buttons");
  // Clicks the component directly, so no pointer position or layout is involved.
  engine->Find("MiniGame/Main/ShopBtn")->GetComponent<Button>()->Click();
  // "a:ShopBtn" shows that the listener receives the button's object, and the comma order shows
  // that listeners run in the order they were added.
  EXPECT_EQ(Global("table.concat(clicks, ',')"), "a:ShopBtn,b");
}
