#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"

using namespace mg;

TEST(LuaBinding, Smoke) {
  Engine engine;
  LuaState lua(engine);
  lua.DoString("x = 1 + 1");
}
